#include "export/iso_export.h"

#include "mount/disc_view.h"
#include "mount/expanded_version.h"
#include "platform/disc_names.h"
#include "platform/utf8.h"

// The struct of a burn source comes with libisofs when libburn is not used.
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs.h>

// The stream's public structure, which libisofs.h leaves out of C++ (a
// member of its is named "class"): the same members in the same order.
struct iso_stream {
    IsoStreamIface* iface;
    int refcount;
    void* data;
};
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace iso_export {

namespace {

// The longest Joliet name the image writes (the long-names option), in
// UTF-16 units; longer ones are shortened by the library.
constexpr std::size_t kJolietLongest = 103;
// The identity the image's files take as libisofs tells them apart.
constexpr unsigned int kFileSystemId = 0x51454C56;
constexpr std::size_t kWriteBlock = 64 << 10;
constexpr int kSector = 2048;

// A version's bytes as the image reads them: as stored, or expanded.
struct VersionSource {
    Volume* volume = nullptr;
    Version version;
    bool compacted = false;
    std::uint64_t size = 0;  // as written
    ino_t serial = 0;
    std::string path;  // in the image
    IsoNode* file = nullptr;
    VersionSource** failed = nullptr;  // where a failed read names its source
    std::uint64_t at = 0;
    std::unique_ptr<mount::ExpandedStream> expanded;
};

VersionSource& sourceOf(IsoStream* stream)
{
    return *static_cast<VersionSource*>(stream->data);
}

int openSource(IsoStream* stream)
{
    VersionSource& s = sourceOf(stream);
    s.at = 0;
    if (s.compacted)
        s.expanded = std::make_unique<mount::ExpandedStream>(*s.volume, s.version);
    return ISO_SUCCESS;
}

int closeSource(IsoStream* stream)
{
    sourceOf(stream).expanded.reset();
    return ISO_SUCCESS;
}

off_t sizeOfSource(IsoStream* stream)
{
    return static_cast<off_t>(sourceOf(stream).size);
}

// Fills the buffer whole unless the version ends; a failed read is the
// library's read error, which ends the image (its abort severity), and
// names the source.
int readSource(IsoStream* stream, void* buffer, std::size_t count)
{
    VersionSource& s = sourceOf(stream);
    const auto fail = [&s] {
        *s.failed = &s;
        return ISO_FILE_READ_ERROR;
    };
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, s.size - s.at));
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t filled = 0;
    while (filled < wanted) {
        const std::span<std::uint8_t> rest(bytes + filled, wanted - filled);
        std::size_t moved = 0;
        if (s.compacted) {
            const long got = s.expanded->read(s.at, rest);
            if (got <= 0)
                return fail();
            moved = static_cast<std::size_t>(got);
        } else if (!s.volume->readData(s.version, s.at, rest, moved).ok() || moved == 0) {
            return fail();
        }
        filled += moved;
        s.at += moved;
    }
    return static_cast<int>(filled);
}

int sourceIsRepeatable(IsoStream*)
{
    return 1;
}

void idOfSource(IsoStream* stream, unsigned int* fs, dev_t* dev, ino_t* ino)
{
    *fs = kFileSystemId;
    *dev = 0;
    *ino = sourceOf(stream).serial;
}

void freeSource(IsoStream* stream)
{
    delete &sourceOf(stream);
}

IsoStreamIface versionStream = {
    0,          {'q', 'e', 'l', 'v'}, openSource, closeSource, sizeOfSource, readSource, sourceIsRepeatable,
    idOfSource, freeSource,           nullptr,    nullptr,     nullptr,      nullptr};

// A name as the image can carry it: bytes that are not UTF-8 as %HH.
std::string imageName(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        if (platform::decodeStrictUtf8(name, i)) {
            out.append(name, start, i - start);
            continue;
        }
        i = start + 1;
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(name[start]));
        out += hex;
    }
    return out;
}

// The UTF-16 units of a UTF-8 name.
std::size_t utf16Length(const std::string& name)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::optional<char32_t> c = platform::decodeStrictUtf8(name, i);
        units += c && *c > 0xFFFF ? 2 : 1;
    }
    return units;
}

void setAttributes(IsoNode* node, const mount::HostAttributes& a)
{
    iso_node_set_permissions(node, a.mode & 07777);
    iso_node_set_uid(node, 0);
    iso_node_set_gid(node, 0);
    iso_node_set_mtime(node, a.modified);
    iso_node_set_atime(node, a.modified);
    iso_node_set_ctime(node, a.modified);
}

bool writeAll(int fd, std::span<const unsigned char> bytes, std::string& error)
{
    while (!bytes.empty()) {
        const ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            error = std::string("the image could not be written: ") + std::strerror(w < 0 ? errno : ENOSPC);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(w));
    }
    return true;
}

std::string libraryError(int code)
{
    return iso_error_to_msg(code);
}

}  // namespace

std::optional<Version> shownVersion(const VolumeIndex& index, const Node& file, const ExportOptions& options)
{
    if (!options.asOf)
        return index.newest(file);
    std::optional<Version> shown;
    for (const Version& v : index.liveVersions(file))
        if (v.date <= *options.asOf)
            shown = v;
    return shown;
}

// The image being made, and what its making found.
struct ImageTree {
    IsoImage* image = nullptr;
    ExportReport* report = nullptr;
    std::string error;
    VersionSource* failed = nullptr;  // the source whose read ended the last write
    ino_t serials = 0;
    krimp::Workspace space;  // for the expanded sizes

    ~ImageTree()
    {
        if (image)
            iso_image_unref(image);
    }
};

namespace {

// The walk of the disc's index into the image's tree.
class TreeBuilder {
public:
    TreeBuilder(Volume& volume, const ExportOptions& options, ImageTree& tree)
        : volume_(volume), index_(volume.index()), options_(options), tree_(tree)
    { }

    bool addDirectory(const Node& directory, IsoDir* into, const std::string& path, bool inVersions)
    {
        const bool top = &directory == &index_.root() && !inVersions;
        for (const Node* node : index_.entries(directory)) {
            if (!node->live)
                continue;
            const std::string shown = platform::shownDiscName(std::string(index_.name(*node)));
            // With the versions folder, a disc's own name of it at the top
            // is found in the folder only, as in the mount.
            if (top && options_.versions && shown == mount::kVersionsFolder)
                continue;
            if (node->directory) {
                if (!addSubdirectory(*node, into, path, shown, inVersions))
                    return false;
                continue;
            }
            if (!inVersions) {
                if (const std::optional<Version> v = shownVersion(index_, *node, options_))
                    if (!addFile(*v, into, path, shown))
                        return false;
                continue;
            }
            for (const Version& v : index_.liveVersions(*node))
                if ((!options_.asOf || v.date <= *options_.asOf) &&
                    !addFile(v, into, path, mount::versionedName(shown, v.number)))
                    return false;
        }
        return true;
    }

    bool addVersionsFolder()
    {
        IsoDir* folder = nullptr;
        const std::string name(mount::kVersionsFolder);
        if (!added(iso_tree_add_new_dir(iso_image_get_root(tree_.image), name.c_str(), &folder), name))
            return false;
        setAttributes(reinterpret_cast<IsoNode*>(folder), mount::hostAttributes(0, 0, 0, true, 0));
        return addDirectory(index_.root(), folder, name, true);
    }

private:
    bool addSubdirectory(const Node& node, IsoDir* into, const std::string& path, const std::string& shown,
                         bool inVersions)
    {
        const std::string name = mappedName(path, shown);
        const std::string at = join(path, name);
        IsoDir* made = nullptr;
        if (!added(iso_tree_add_new_dir(into, name.c_str(), &made), at))
            return false;
        const platform::optical::DirectoryStamp stamp = index_.stamp(node);
        setAttributes(reinterpret_cast<IsoNode*>(made),
                      mount::hostAttributes(stamp.attribute, stamp.time, stamp.date, true, 0));
        if (!addDirectory(node, made, at, inVersions))
            return false;
        // As of a day, a folder made after it that holds nothing of that
        // day is not there yet.
        if (options_.asOf && stamp.date > *options_.asOf && iso_dir_get_children_count(made) == 0)
            iso_node_remove(reinterpret_cast<IsoNode*>(made));
        return true;
    }

    bool addFile(const Version& v, IsoDir* into, const std::string& path, const std::string& shown)
    {
        const std::string name = mappedName(path, shown);
        const std::string at = join(path, name);
        auto source = std::make_unique<VersionSource>();
        source->volume = &volume_;
        source->version = v;
        source->size = v.size;
        source->serial = ++tree_.serials;
        source->path = at;
        source->failed = &tree_.failed;
        if (!examine(*source, at))
            return true;  // left out, and named
        const std::uint64_t size = source->size;
        // The library frees a stream with free(), and takes its one
        // reference with the file; it is ours to drop if the file is not made.
        auto* stream = static_cast<IsoStream*>(std::malloc(sizeof(IsoStream)));
        if (!stream) {
            tree_.error = at + ": out of memory";
            return false;
        }
        *stream = IsoStream{&versionStream, 1, source.release()};
        IsoFile* file = nullptr;
        const int result = iso_tree_add_new_file(into, name.c_str(), stream, &file);
        if (result < 0)
            iso_stream_unref(stream);
        if (!added(result, at))
            return false;
        sourceOf(stream).file = reinterpret_cast<IsoNode*>(file);
        setAttributes(reinterpret_cast<IsoNode*>(file),
                      mount::hostAttributes(v.attribute, v.time, v.date, false, size));
        ++tree_.report->files;
        tree_.report->bytes += size;
        return true;
    }

    // Tells a compacted version by its first bytes, and expands it for its
    // size, which checks its data; false (the version named) when it does
    // not expand. A plain version's data is checked as it is written.
    bool examine(VersionSource& source, const std::string& at)
    {
        if (source.size == 0)
            return true;
        std::array<std::uint8_t, krimp::kHeaderSize> first{};
        const std::span<std::uint8_t> wanted(first.data(), std::min<std::uint64_t>(first.size(), source.size));
        if (!volume_.readImage(source.version.dataOffset + volume_.discFormat().recordHeaderSize(), wanted).ok()) {
            leaveOut(at, "its data cannot be read");
            return false;
        }
        source.compacted = mount::isCompactedVersion(source.version, wanted);
        if (!source.compacted)
            return true;
        const std::optional<std::uint64_t> expanded = mount::expandedSize(volume_, source.version, tree_.space);
        if (!expanded) {
            leaveOut(at, "compacted, and its data does not expand");
            return false;
        }
        source.size = *expanded;
        return true;
    }

    void leaveOut(const std::string& at, std::string what) { tree_.report->leftOut.push_back({at, std::move(what)}); }

    // The name the image carries, each change named.
    std::string mappedName(const std::string& path, const std::string& shown)
    {
        std::string name = imageName(shown);
        if (name != shown)
            tree_.report->mapped.push_back({join(path, name), "its name is not UTF-8: each byte that is not is %HH"});
        if (utf16Length(name) > kJolietLongest)
            tree_.report->mapped.push_back(
                {join(path, name), "its Joliet name is cut to 103 characters (Rock Ridge keeps it whole)"});
        return name;
    }

    bool added(int result, const std::string& at)
    {
        if (result >= 0)
            return true;
        tree_.error = at + ": " + libraryError(result);
        return false;
    }

    static std::string join(const std::string& path, const std::string& name)
    {
        return path.empty() ? name : path + '/' + name;
    }

    Volume& volume_;
    VolumeIndex& index_;
    const ExportOptions& options_;
    ImageTree& tree_;
};

// The libisofs session of one export: set up and ended with it.
struct Library {
    Library()
    {
        ok = iso_init() >= 0;
        if (!ok)
            return;
        static char utf8[] = "UTF-8";
        iso_set_local_charset(utf8, 0);
        // Its messages are the export's to give; a failure to read a file
        // ends the image rather than leaving zeros in its place.
        static char never[] = "NEVER";
        static char sorry[] = "SORRY";
        static char none[] = "";
        iso_set_msgs_severities(never, never, none);
        iso_set_abort_severity(sorry);
    }
    ~Library()
    {
        if (ok)
            iso_finish();
    }
    bool ok = false;
};

}  // namespace

IsoExport::IsoExport(Volume& volume, ExportOptions options) : volume_(volume), options_(options)
{ }

IsoExport::~IsoExport() = default;

bool IsoExport::build(ExportReport& report, std::string& error)
{
    static Library library;
    if (!library.ok) {
        error = "the ISO 9660 library cannot be set up";
        return false;
    }
    tree_ = std::make_unique<ImageTree>();
    tree_->report = &report;
    std::string label = volume_.index().label().empty() ? "QELVORAN" : volume_.index().label();
    const int made = iso_image_new(label.c_str(), &tree_->image);
    if (made < 0) {
        error = libraryError(made);
        return false;
    }
    TreeBuilder builder(volume_, options_, *tree_);
    const bool built = builder.addDirectory(volume_.index().root(), iso_image_get_root(tree_->image), "", false) &&
                       (!options_.versions || builder.addVersionsFolder());
    if (!built)
        error = tree_->error;
    return built;
}

bool IsoExport::write(int fd, const Progress& progress, std::string& error)
{
    // A version whose data fails its checksum ends the image where it is
    // met; it is then left out, named, and the image made again from the
    // start. Damage is rare: a sound disc is read once.
    for (;;) {
        tree_->failed = nullptr;
        if (writeOnce(fd, progress, error))
            return true;
        VersionSource* failed = tree_->failed;
        if (!failed)
            return false;
        ExportReport& report = *tree_->report;
        report.leftOut.push_back({failed->path, "data damaged at byte " + std::to_string(volume_.lastDataError())});
        --report.files;
        report.bytes -= failed->size;
        iso_node_remove(failed->file);  // and with it the source
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            error = std::string("the image could not be written: ") + std::strerror(errno);
            return false;
        }
    }
}

bool IsoExport::writeOnce(int fd, const Progress& progress, std::string& error)
{
    IsoWriteOpts* opts = nullptr;
    if (const int r = iso_write_opts_new(&opts, 0); r < 0) {
        error = libraryError(r);
        return false;
    }
    iso_write_opts_set_iso_level(opts, 3);
    iso_write_opts_set_rockridge(opts, 1);
    iso_write_opts_set_joliet(opts, 1);
    iso_write_opts_set_joliet_long_names(opts, 1);
    iso_write_opts_set_aaip(opts, 1);
    iso_write_opts_set_record_md5(opts, 1, 1);
    burn_source* burn = nullptr;
    const int created = iso_image_create_burn_source(tree_->image, opts, &burn);
    iso_write_opts_free(opts);
    if (created < 0) {
        error = libraryError(created);
        return false;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(burn->get_size(burn));
    std::vector<unsigned char> block(kWriteBlock);
    std::uint64_t written = 0;
    bool whole = true;
    bool ended = false;
    while (whole && !ended) {
        // The source gives its bytes a sector a call (as a burner takes
        // them), gathered here into large writes.
        std::size_t filled = 0;
        while (filled < block.size()) {
            unsigned char* at = block.data() + filled;
            const int got = burn->read_xt ? burn->read_xt(burn, at, kSector) : burn->read(burn, at, kSector);
            if (got < 0) {
                error = "the image could not be made (a version could not be read)";
                whole = false;
            }
            if (got <= 0) {
                ended = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        if (whole && !writeAll(fd, {block.data(), filled}, error))
            whole = false;
        written += filled;
        if (whole && progress)
            progress(written, total);
    }
    // A source that fails ends the image short (the library ends it at
    // its error) rather than with an error: an image is whole only at its
    // size, with every read answered.
    if (whole && (tree_->failed || written != total)) {
        error = "the image could not be made (a version could not be read)";
        whole = false;
    }
    if (!whole)
        burn->cancel(burn);
    burn->free_data(burn);
    std::free(burn);
    return whole;
}

}  // namespace iso_export
