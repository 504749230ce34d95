// Language files: any bytes load (UTF-8, or the code page the file's own DefaultCharSet names), the
// file's bytes are kept, the decoded text is well-formed, and the lookups read what the document holds.

#include "fuzzsupport.h"
#include "inifile.h"
#include "lang.h"
#include "textcodec.h"

#include <QStringDecoder>

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every character set's code page is one the converter knows.
    for (int charSet = 0; charSet < 256; ++charSet) {
        QByteArray out;
        FUZZ_CHECK_MSG(convertCharset(QByteArrayLiteral("abc"), CodePageOfCharSet(charSet), "UTF-8",
                                      InvalidInput::SkipByte, out) &&
                           out == "abc",
                       QString::number(charSet));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int round = 0;
    FuzzedDataProvider in(data, size);
    const QString key = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(16)));
    const QByteArray file = fuzzBytes(in.ConsumeRemainingBytesAsString());
    // Two names in turn, so every round reads its own file afresh.
    const QString path = fuzzFolder() + QStringLiteral("lang%1.ini").arg(++round % 2);
    fuzzWriteFile(path, file);

    const IniDocument doc = LoadLanguageFile(path);
    FUZZ_CHECK(doc.toBytes() == file);
    const QString text = doc.toText();
    FUZZ_CHECK(text.isValidUtf16());
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(file);
    (void)decoded;
    if (!utf8.hasError())
        FUZZ_CHECK(text == IniDocument::fromBytes(file).toText());

    SetLangFileName(path);
    const QString translation = QStringLiteral("Translation");
    const int charSet = GetDefaultCharSet();
    FUZZ_CHECK(charSet == CharSetFromName(doc.readString(translation, QStringLiteral("DefaultCharSet"),
                                                         QStringLiteral("ANSI_CHARSET"))));
    const QString def = QStringLiteral("\1default");
    for (const QString &section : {translation, QStringLiteral("Message")}) {
        QStringList keys = doc.keys(section);
        keys.append(key);
        for (const QString &k : std::as_const(keys)) {
            const QString got = GetLangText(section, k, def);
            FUZZ_CHECK(got == (k.isEmpty() ? def : doc.readString(section, k, def)));
            FUZZ_CHECK(!got.contains(QLatin1Char('\n')));
            FUZZ_CHECK(GetLangTextPadded(section, k, def) == QLatin1Char(' ') + got + QLatin1Char(' '));
        }
    }
    FUZZ_CHECK(!GetDefaultFont().isNull());
    (void)GetDefaultFontSize();
    SetLangFileName(QString());
    return 0;
}
