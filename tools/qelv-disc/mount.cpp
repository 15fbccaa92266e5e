#include "mount.h"

#include "mount/disc_view.h"

#define FUSE_USE_VERSION 35
#include <fuse.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

mount::DiscView& view()
{
    return *static_cast<mount::DiscView*>(fuse_get_context()->private_data);
}

// Whether the kernel opens files by itself once told so: each file read
// then costs no open and no close request, only its reads.
bool kernelOpens = false;

// The disc never changes under a mount, so the kernel may keep what it was
// told (names, attributes, pages) for as long as it likes.
void* init(fuse_conn_info* connection, fuse_config* config)
{
    config->kernel_cache = 1;
    config->entry_timeout = config->attr_timeout = config->negative_timeout = 3600;
    kernelOpens = connection->capable & FUSE_CAP_NO_OPEN_SUPPORT;
    return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* st, fuse_file_info*)
{
    return view().getattr(path, *st);
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    // Names handed over with their attributes need no lookup of their own.
    return view().readdir(path, [&](const std::string& name, mode_t type, const struct stat* attributes) {
        struct stat st { };
        st.st_mode = type;
        return fill(buffer, name.c_str(), attributes ? attributes : &st, 0,
                    attributes ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags{}) == 0;
    });
}

int open(const char* path, fuse_file_info* file)
{
    const int error = view().open(path, file->flags);
    file->keep_cache = 1;
    return error == 0 && kernelOpens ? -ENOSYS : error;  // ENOSYS: the kernel opens from now on
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    return static_cast<int>(
        view().read(path, static_cast<std::uint64_t>(offset), {reinterpret_cast<std::uint8_t*>(buffer), size}));
}

int statfs(const char*, struct statvfs* st)
{
    return view().statfs(*st);
}

// Every change answers EROFS (the mount is read-only for the kernel too).
template <class... Arguments>
int refuse(Arguments...)
{
    return mount::DiscView::refuse();
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.open = open;
    ops.read = read;
    ops.statfs = statfs;
    ops.mknod = refuse<const char*, mode_t, dev_t>;
    ops.mkdir = refuse<const char*, mode_t>;
    ops.unlink = ops.rmdir = refuse<const char*>;
    ops.symlink = ops.link = refuse<const char*, const char*>;
    ops.rename = refuse<const char*, const char*, unsigned>;
    ops.chmod = refuse<const char*, mode_t, fuse_file_info*>;
    ops.chown = refuse<const char*, uid_t, gid_t, fuse_file_info*>;
    ops.truncate = refuse<const char*, off_t, fuse_file_info*>;
    ops.write = refuse<const char*, const char*, size_t, off_t, fuse_file_info*>;
    ops.setxattr = refuse<const char*, const char*, const char*, size_t, int>;
    ops.removexattr = refuse<const char*, const char*>;
    ops.create = refuse<const char*, mode_t, fuse_file_info*>;
    ops.utimens = refuse<const char*, const timespec*, fuse_file_info*>;
    ops.fallocate = refuse<const char*, int, off_t, off_t, fuse_file_info*>;
    return ops;
}

// The image as the fsname option names it in the host's list of mounts:
// fuse_opt splits options at commas and takes a backslash as an escape.
std::string escapedOption(const std::string& value)
{
    std::string escaped;
    for (const char c : value) {
        if (c == ',' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A libfuse mount that ends with the object: unmounted, then destroyed.
struct Mounted {
    fuse* f = nullptr;
    bool mounted = false;
    ~Mounted()
    {
        if (mounted)
            fuse_unmount(f);
        if (f)
            fuse_destroy(f);
    }
};

}  // namespace

int mountDisc(const std::string& image, const std::string& folder)
{
    std::unique_ptr<platform::optical::Volume> volume;
    if (!platform::optical::Volume::mount(image, std::nullopt, volume, true).ok()) {
        std::fprintf(stderr, "qelv-disc: %s: not a readable optical volume\n", image.c_str());
        return 1;
    }
    // A damaged disc mounts with what was written before the damage, as the
    // program reads it; the user is told what is missing.
    if (const std::string damage = damageDescription(volume->scan()); !damage.empty())
        std::fprintf(stderr, "qelv-disc: %s: %s\n", image.c_str(), damage.c_str());
    mount::DiscView discView(std::move(volume));

    // Read-only for the kernel too; the modes shown are checked by it; the
    // folder is the mounting user's alone (no allow_other).
    const std::string options = "ro,default_permissions,subtype=qelv-disc,fsname=" + escapedOption(image);
    const char* words[] = {"qelv-disc", "-o", options.c_str()};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(words));
    const fuse_operations ops = operations();
    Mounted m;
    m.f = fuse_new(&args, &ops, sizeof ops, &discView);
    if (!m.f)
        return 1;
    if (fuse_mount(m.f, folder.c_str()) != 0) {
        std::fprintf(stderr, "qelv-disc: %s: cannot mount the disc there\n", folder.c_str());
        return 1;
    }
    m.mounted = true;
    // The mount answers from here on; the command returns to the shell and
    // a process of its own serves the folder. The volume's reading thread
    // starts with the first read, after the fork.
    if (fuse_daemonize(0) != 0)
        return 1;
    fuse_session* session = fuse_get_session(m.f);
    if (fuse_set_signal_handlers(session) != 0)
        return 1;
    // One request at a time: the volume reads for one caller.
    const int served = fuse_loop(m.f);
    fuse_remove_signal_handlers(session);
    return served == 0 ? 0 : 1;
}

int unmountDisc(const std::string& folder)
{
    ::execlp("fusermount3", "fusermount3", "-u", "--", folder.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "qelv-disc: fusermount3: %s (it comes with the fuse3 package)\n", std::strerror(errno));
    return 1;
}
