#include "platform/host/attribute_store.h"

#include "platform/host/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

constexpr const char* kHeader = "qelvoran-attributes 1";

// Paths may hold any byte but NUL and '/' inside names; the line format
// needs newlines and '%' escaped.
std::string escape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == '%' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() && std::sscanf(text.c_str() + i + 1, "%2x", &value) == 1) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool writeSynced(const std::string& path, const std::string& bytes)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid())
        return false;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd.get()) == 0;
}

bool isBelow(const std::string& path, const std::string& directory)
{
    return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

}  // namespace

AttributeStore::AttributeStore(std::string file) : file_(std::move(file)) {}

AttributeStore::~AttributeStore()
{
    save();
}

void AttributeStore::load()
{
    if (loaded_)
        return;
    loaded_ = true;
    std::ifstream in(file_);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return;  // absent or foreign: start empty (archive bits then read as set)
    while (std::getline(in, line)) {
        if (line.rfind("label ", 0) == 0) {
            label_ = unescape(line.substr(6));
            continue;
        }
        // flags stamped size modifiedNs inode path
        std::istringstream fields(line);
        unsigned flags = 0;
        int stamped = 0;
        StoredAttributes attributes;
        if (!(fields >> flags >> stamped >> attributes.stamp.size >> attributes.stamp.modifiedNs >>
              attributes.stamp.inode))
            continue;
        fields.get();
        std::string path;
        std::getline(fields, path);
        attributes.flags = static_cast<std::uint8_t>(flags);
        attributes.stamped = stamped != 0;
        records_[unescape(path)] = attributes;
    }
}

StoredAttributes AttributeStore::find(const std::string& path)
{
    load();
    auto found = records_.find(path);
    return found == records_.end() ? StoredAttributes{} : found->second;
}

void AttributeStore::put(const std::string& path, const StoredAttributes& attributes)
{
    if (attributes.flags == 0 && !attributes.stamped)
        records_.erase(path);
    else
        records_[path] = attributes;
    dirty_ = true;
}

void AttributeStore::setFlags(const std::string& path, std::uint8_t flags)
{
    StoredAttributes attributes = find(path);
    attributes.flags = flags;
    put(path, attributes);
}

void AttributeStore::setStamp(const std::string& path, const FileStamp& stamp)
{
    StoredAttributes attributes = find(path);
    attributes.stamped = true;
    attributes.stamp = stamp;
    put(path, attributes);
}

void AttributeStore::clearStamp(const std::string& path)
{
    StoredAttributes attributes = find(path);
    if (!attributes.stamped)
        return;
    attributes.stamped = false;
    put(path, attributes);
}

void AttributeStore::forget(const std::string& path)
{
    load();
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->first == path || isBelow(it->first, path)) {
            it = records_.erase(it);
            dirty_ = true;
        } else {
            ++it;
        }
    }
}

void AttributeStore::move(const std::string& from, const std::string& to)
{
    load();
    std::map<std::string, StoredAttributes> moved;
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->first == from || isBelow(it->first, from)) {
            moved[to + it->first.substr(from.size())] = it->second;
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
    // Whatever an earlier file of the new name left behind goes.
    forget(to);
    records_.merge(moved);
    dirty_ = true;
}

std::string AttributeStore::label()
{
    load();
    return label_;
}

void AttributeStore::setLabel(const std::string& label)
{
    load();
    label_ = label;
    dirty_ = true;
}

// The store reaches stable storage whole or not at all: written to a
// temporary file that is synced, renamed over the old one, and the rename
// itself synced through the folder.
bool AttributeStore::save()
{
    if (!dirty_)
        return true;
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
    std::filesystem::create_directories(folder, ignored);
    std::ostringstream text;
    text << kHeader << '\n';
    if (!label_.empty())
        text << "label " << escape(label_) << '\n';
    for (const auto& [path, a] : records_)
        text << unsigned{a.flags} << ' ' << (a.stamped ? 1 : 0) << ' ' << a.stamp.size << ' ' << a.stamp.modifiedNs
             << ' ' << a.stamp.inode << ' ' << escape(path) << '\n';
    const std::string temporary = file_ + ".new";
    if (!writeSynced(temporary, text.str()) || std::rename(temporary.c_str(), file_.c_str()) != 0)
        return false;
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid() || ::fsync(directory.get()) != 0)
        return false;
    dirty_ = false;
    return true;
}

}  // namespace platform
