// The media probe over any bytes (inputs up to 64 KiB): opening either fails with a reason or gives an
// open file with a size; the opened file is handed over once; closing forgets it.

#include "fuzzsupport.h"
#include "tavprobe.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {
constexpr size_t kMaxBytes = 64 * 1024;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxBytes)
        return -1; // not kept in the corpus
    const QString path = fuzzFolder() + QStringLiteral("media.bin");
    fuzzWriteFile(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    TAVProbe probe;
    const bool opened = probe.OpenMedia(path, QString());
    FUZZ_CHECK(opened == probe.IsOpen());
    FUZZ_CHECK(probe.MediaName() == path);
    if (!opened) {
        FUZZ_CHECK(!probe.MediaError().isEmpty());
        FUZZ_CHECK(probe.MediaSize() == 0 && probe.MediaDuration() == 0);
        FUZZ_CHECK(!probe.TakeOpenedFile());
        return 0;
    }
    FUZZ_CHECK_MSG(probe.MediaSize() >= 0, QString::number(probe.MediaSize()));
    const auto file = probe.TakeOpenedFile();
    FUZZ_CHECK(file);
    FUZZ_CHECK(!probe.TakeOpenedFile());
    FUZZ_CHECK(probe.IsOpen());
    probe.CloseMedia();
    FUZZ_CHECK(!probe.IsOpen() && probe.MediaSize() == 0);
    return 0;
}
