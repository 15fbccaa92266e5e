/*
 * Ties a DOS handle to an owner that can be moved but not copied, so that one File ends each
 * handle. letGo() picks the ending from created_, and close() and discard() clear both fields
 * before the DOS call, leaving nothing to end twice.
 */
#include "platform/dos/file.h"

#include <utility>

namespace platform::dos {

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), created_(std::exchange(other.created_, false))
{ }

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        letGo();
        handle_ = std::exchange(other.handle_, -1);
        created_ = std::exchange(other.created_, false);
    }
    return *this;
}

File::~File()
{
    letGo();
}

void File::letGo()
{
    if (!isOpen())
        return;
    if (created_)
        discard();
    else
        close();
}

DosError File::close()
{
    created_ = false;
    return dos::close(std::exchange(handle_, -1));
}

DosError File::discard()
{
    created_ = false;
    return dos::discard(std::exchange(handle_, -1));
}

DosError open(const std::string& path, OpenMode mode, File& file)
{
    Handle handle = -1;
    const DosError error = open(path, mode, handle);
    // The temporary gives its handle up in the move, so its destructor ends nothing; any handle
    // file held is ended only now, after the open succeeded.
    if (error == DosError::None)
        file = File(handle, false);
    return error;
}

DosError create(const std::string& path, std::uint8_t attribute, File& file)
{
    Handle handle = -1;
    const DosError error = create(path, attribute, handle);
    if (error == DosError::None)
        file = File(handle, true);
    return error;
}

}  // namespace platform::dos
