// The list builder on a tree of 20,420 folders (20 x 20 x 50 below the
// root): the scan into the tree with its running count, one redraw of the
// tree, and End then Home through it. The tree lies in a temporary folder,
// made once and removed at the end, or kept where QELV_BENCH_TREE names,
// so that `find DIR -type d` can be timed on the same tree. The console is the headless one (a show copies the cells),
// so the figures are the list builder's own work.
#include "listbuilder/tree.h"
#include "platform/dos/virtual_pc.h"
#include "platform/headless_console.h"
#include "state/critical.h"
#include "ui/keyboard.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kTop = 20;
constexpr int kMiddle = 20;
constexpr int kLeaves = 50;

std::string& treeFolder()
{
    static std::string folder;
    return folder;
}

void removeTree()
{
    std::error_code ignored;
    fs::remove_all(treeFolder(), ignored);
}

// The machine with C: on the tree, made once (kept in QELV_BENCH_TREE when
// that is set, so that `find` can be timed on it afterwards).
void installTree()
{
    static const bool installed = [] {
        const char* kept = std::getenv("QELV_BENCH_TREE");
        std::string folder = kept ? kept : (fs::temp_directory_path() / "qelv-bench-tree-XXXXXX").string();
        if (!kept && !::mkdtemp(folder.data()))
            std::abort();
        if (!kept)
            std::atexit(removeTree);
        treeFolder() = folder;
        for (int a = 0; a < kTop; ++a)
            for (int b = 0; b < kMiddle; ++b)
                for (int c = 0; c < kLeaves; ++c)
                    fs::create_directories(fs::path(folder) / ("top" + std::to_string(a)) /
                                           ("mid" + std::to_string(b)) / ("leaf" + std::to_string(c)));
        std::fprintf(stderr, "tree: %s\n", folder.c_str());
        platform::installMachine({{{'C', platform::DriveKind::Fixed, {folder}, 0}}, {}});
        static platform::HeadlessConsole console;
        platform::installConsole(&console);
        disk::installHandlers();
        return true;
    }();
    (void)installed;
}

void BM_ScanTree(benchmark::State& state)
{
    installTree();
    listbuilder::treeView.driveIndex = 2;
    for (auto _ : state)
        listbuilder::buildTree();
    state.counters["folders"] = listbuilder::treeView.subdirCount;
}
BENCHMARK(BM_ScanTree)->Unit(benchmark::kMillisecond);

void BM_RedrawTree(benchmark::State& state)
{
    installTree();
    listbuilder::treeView.driveIndex = 2;
    listbuilder::buildTree();
    for (auto _ : state)
        listbuilder::redrawTree();
}
BENCHMARK(BM_RedrawTree)->Unit(benchmark::kMillisecond);

void BM_EndThenHome(benchmark::State& state)
{
    installTree();
    listbuilder::treeView.driveIndex = 2;
    listbuilder::buildTree();
    for (auto _ : state) {
        listbuilder::moveInTree(ui::key::End);
        listbuilder::moveInTree(ui::key::Home);
    }
}
BENCHMARK(BM_EndThenHome)->Unit(benchmark::kMillisecond);

}  // namespace
