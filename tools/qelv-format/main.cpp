// qelv-format: the virtual PC's FORMAT.COM. Lays a fresh FAT12 file system
// on the image of a diskette drive, talking to the user as a formatter does.
//
//     qelv-format A: --image HOSTPATH
//
// The DOS services run it for FORMAT.COM with the drive text and the host
// image now in that drive. Exit codes: 0 formatted, 3 stopped by the user,
// 4 the diskette could not be formatted or the command was wrong.
#include "platform/fat/fat_format.h"

#include <array>
#include <cctype>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kFormatted = 0;
constexpr int kStoppedByUser = 3;
constexpr int kFailed = 4;

struct Command {
    std::string drive;  // "A:"
    std::string image;
};

bool isDriveText(const std::string& word)
{
    return word.size() == 2 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':';
}

bool parseCommand(const std::vector<std::string>& words, Command& command)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--image" && i + 1 < words.size())
            command.image = words[++i];
        else if (command.drive.empty() && isDriveText(words[i]))
            command.drive =
                std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(words[i][0])))) + ":";
        else
            return false;
    }
    return !command.drive.empty();
}

std::string failureText(const platform::Status& status)
{
    using platform::CriticalError;
    if (status.critical == CriticalError::WriteProtected)
        return "Write protect error";
    if (status.critical == CriticalError::DriveNotReady)
        return "Not ready";
    if (status.error == platform::DosError::InvalidFunction)
        return "The image is not the size of a standard diskette";
    return "Invalid media or disk unusable";
}

// The usable bytes of the fresh file system, read back from its boot sector.
std::uint64_t capacityOf(const std::string& image)
{
    std::array<std::uint8_t, platform::fat::kSectorBytes> sector{};
    std::ifstream in(image, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(sector.data()), sector.size()))
        return 0;
    const auto geometry = platform::fat::parseBootSector(sector);
    return geometry ? std::uint64_t{geometry->clusterCount()} * geometry->clusterBytes() : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Command command;
    if (!parseCommand(std::vector<std::string>(argv + 1, argv + argc), command)) {
        std::cerr << "usage: qelv-format DRIVE: --image DISKETTE-IMAGE\n";
        return kFailed;
    }
    if (command.image.empty()) {
        std::cout << "Drive " << command.drive << " is not a diskette drive: nothing formatted\n";
        return kFailed;
    }

    std::cout << "Insert new diskette for drive " << command.drive << "\nand press ENTER when ready..." << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::cout << "\nFormat terminated\n";
        return kStoppedByUser;
    }

    std::cout << "\nFormatting..." << std::flush;
    const platform::Status status = platform::fat::formatImage(command.image);
    if (!status.ok()) {
        std::cout << "\n" << failureText(status) << "\nFormat terminated\n";
        return kFailed;
    }
    const std::uint64_t bytes = capacityOf(command.image);
    std::cout << "Format complete\n\n"
              << std::setw(12) << bytes << " bytes total disk space\n"
              << std::setw(12) << bytes << " bytes available on disk\n";
    return kFormatted;
}
