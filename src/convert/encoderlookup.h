#pragma once

#include "convertoptions.h"

#include <QString>

#include <functional>

struct AVCodec;

// Which encoders a conversion will run. The settings name encoders as the conversion options dialog
// knows them ("libfaac", "libxvid" ...); an installation may lack some of them, and the engine then
// uses another encoder of the same codec. These functions answer, before anything is converted, what
// the engine will open, so a front end can tell the user or refuse a choice. Safe from any thread.

// The encoder the engine opens for `name`: that encoder when the libraries have it, else, for the
// external encoders an installation may lack, the libraries' encoder of the same codec (libfaac and
// libfdk_aac: AAC; libxvid: MPEG-4 part 2; libx264: H.264; libmp3lame: MP3; libtheora: Theora).
// Null when there is none.
const AVCodec *FindEncoder(const QString &name);

// The libavcodec name of FindEncoder(name) ("aac" for "libfaac" on a build without libfaac); empty
// when there is none.
QString EncoderInUse(const QString &name);

// An encoder lookup with FindEncoder's meaning: the name of the encoder that will run for `name`,
// empty when none will. EncoderInUse is the installation's own; tests give others.
using EncoderLookup = std::function<QString(const QString &name)>;

// One output stream's encoder.
struct EncoderChoice
{
    QString named; // as the settings name it, else the muxer's default encoder (the codec's name when
                   // the libraries have no encoder for it)
    QString used;  // what the lookup gives for `named`; empty: none, the output cannot be set up
    bool substituted() const { return !used.isEmpty() && used != named; }
};

// The streams an output gets from an input that has both video and audio, with their encoders.
struct SettingsEncoders
{
    bool muxerKnown = false; // the forced muxer exists, or one is known for TargetPath's extension
    bool video = false;
    bool audio = false;
    EncoderChoice videoEncoder; // meaningful when `video`
    EncoderChoice audioEncoder; // meaningful when `audio`

    // Every stream the output gets has an encoder.
    bool complete() const;
    // The streams' choices, video first; only the streams the output gets.
    QList<EncoderChoice> choices() const;
};

// What the engine will use for these settings: the encoders they name (the disc preset's own for a
// disc kind), else the default encoders of the muxer (the forced one, else the one for TargetPath's
// extension). An input option "vn=1" or NoVideo means no video stream; a muxer without a default
// video (audio) codec gets none unless the settings name an encoder.
SettingsEncoders EncodersOfSettings(const TInputOptions &in, const TOutputOptions &out,
                                    const EncoderLookup &lookup = EncoderInUse);

// The disc preset's muxer and encoders for DiscKind 1 (vcd), 2 (svcd) or 3 (dvd); other kinds leave
// the arguments alone.
void DiscPresetEncoders(int discKind, QString &container, QString &video, QString &audio);
