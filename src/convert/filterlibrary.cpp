/*
 * Loads libavfilter at run time with dlopen, once per process, and fills a FilterLibrary with the
 * functions the engine calls. load() keeps the outcome of its single loadLibrary run in a
 * function-local static, so every later call gives the same library or the same error text. A
 * success is also published through s_loaded for loaded(). The library is accepted only when all
 * twelve functions resolve and the buffer, buffersink, scale, fps and setsar filters exist.
 */
#include "filterlibrary.h"

extern "C" {
#include <libavutil/macros.h>
}

#include <atomic>
#include <dlfcn.h>

namespace av {

namespace {

struct LoadResult
{
    FilterLibrary library;
    QString error; // empty when loaded
};

// Null until a load() call succeeds. It is atomic because loaded() may read it on another thread
// than the one that loaded.
std::atomic<const FilterLibrary *> s_loaded{nullptr};

// A missing symbol sets an error that names it. Chained with &&, the first missing function ends
// the lookup, so only that one is reported.
template <typename F> bool resolve(void *handle, const char *name, F &function, QString &error)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (!function)
        error = QStringLiteral("avfilter: the function %1 is missing").arg(QLatin1String(name));
    return function != nullptr;
}

LoadResult loadLibrary()
{
    // The library the headers were written for (same major version, same interface).
    static const char soname[] = "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);
    // The error stays empty unless a step below sets it, and load() takes that empty text for
    // success.
    LoadResult r;
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        r.error = QStringLiteral("avfilter: %1").arg(QString::fromLocal8Bit(dlerror()));
        return r;
    }
    FilterLibrary &f = r.library;
    const bool all = resolve(handle, "avfilter_graph_alloc", f.graphAlloc, r.error) &&
                     resolve(handle, "avfilter_graph_free", f.graphFree, r.error) &&
                     resolve(handle, "avfilter_get_by_name", f.getByName, r.error) &&
                     resolve(handle, "avfilter_graph_create_filter", f.graphCreateFilter, r.error) &&
                     resolve(handle, "avfilter_inout_alloc", f.inOutAlloc, r.error) &&
                     resolve(handle, "avfilter_inout_free", f.inOutFree, r.error) &&
                     resolve(handle, "avfilter_graph_parse_ptr", f.graphParse, r.error) &&
                     resolve(handle, "avfilter_graph_config", f.graphConfig, r.error) &&
                     resolve(handle, "av_buffersrc_add_frame_flags", f.sourceAddFrame, r.error) &&
                     resolve(handle, "av_buffersrc_close", f.sourceClose, r.error) &&
                     resolve(handle, "av_buffersink_get_frame", f.sinkGetFrame, r.error) &&
                     resolve(handle, "av_buffersink_get_time_base", f.sinkTimeBase, r.error);
    if (!all)
        return r; // the handle stays open: unloading a library that may have started threads is unsafe
    for (const char *name : {"buffer", "buffersink", "scale", "fps", "setsar"}) {
        if (!f.getByName(name)) {
            r.error = QStringLiteral("avfilter: the filter '%1' is missing").arg(QLatin1String(name));
            return r;
        }
    }
    return r;
}

} // namespace

const FilterLibrary *FilterLibrary::load(QString &error)
{
    static const LoadResult result = loadLibrary(); // once, whichever thread comes first
    if (!result.error.isEmpty()) {
        error = result.error;
        return nullptr;
    }
    s_loaded = &result.library;
    return &result.library;
}

const FilterLibrary *FilterLibrary::loaded()
{
    return s_loaded;
}

} // namespace av
