// How much of a dropped text is looked at, and what a drop costs before anything is taken: long
// uri-lists, addresses that the end of what is looked at runs through, pictures nobody wants.
#include "droptestsupport.h"
#include "platformdrop.h"

#include "droppedaddresses.h"
#include "droppedpicture.h"
#include "ttzanydrop.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

// The balloon text the drop window is expected to show for a refused drop; it is compared exactly.
const QString kRefused = QStringLiteral("Only web addresses (http, https) can be dropped here.");

// Mime data that records which formats are read from it.
class RecordingMimeData : public QMimeData
{
public:
    // Every format asked for through retrieveData, in order and with repeats; mutable because
    // retrieveData is const.
    mutable QStringList read;

    // True when an image format, or Qt's internal image format, was asked for, that is when the
    // picture may have been decoded.
    bool readAnyPicture() const
    {
        for (const QString &format : read)
            if (format.startsWith(QLatin1String("image/")) ||
                format == QLatin1String("application/x-qt-image"))
                return true;
        return false;
    }

protected:
    // The getters of QMimeData fetch their data through this virtual, so each read is recorded
    // while the same data is returned.
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        read << mimeType;
        return QMimeData::retrieveData(mimeType, type);
    }
};

// Encodes the image as PNG in memory, the bytes a drag from another program would offer as
// image/png.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage redSquare()
{
    // An 8 by 8 red image; decoded pictures are converted to this format before they are compared
    // with it.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

// ---- the text of a uri-list ----

struct UriListCase
{
    const char *name;
    QByteArray bytes;
    // Measured in characters of the decoded text, not in bytes.
    qsizetype maxLength;
    QString text;
};

class UriListTexts : public ::testing::TestWithParam<UriListCase>
{
};

TEST_P(UriListTexts, AreReadNoFurtherThanItsLastWholeLineWithinTheLength)
{
    EXPECT_EQ(UriListText(GetParam().bytes, GetParam().maxLength), GetParam().text);
}

// Traces: in CutAfterTheLastWholeLine the first line is 18 characters and the second ends at 38,
// past 30, so only the first line is kept, without its line end. In LengthCountsCharacters the two
// lines are 18 characters each with their line ends, 36 in all, although the list is 37 bytes. In
// ACharacterAcrossTheDecodersPieces the two bytes of the ü sit at offsets 65535 and 65536, on
// either side of 64 KiB, and must still decode as one character.
INSTANTIATE_TEST_SUITE_P(
    Lengths, UriListTexts,
    ::testing::Values(
        UriListCase{"ShortListWhole", "http://a.example/1\r\nhttp://b.example/2", 100,
                    QStringLiteral("http://a.example/1\r\nhttp://b.example/2")},
        UriListCase{"CutAfterTheLastWholeLine", "http://a.example/1\nhttp://b.example/22\n", 30,
                    QStringLiteral("http://a.example/1")},
        UriListCase{"ALineThatEndsExactlyAtTheLengthIsWhole", "http://a.example/1\nhttp://b.example/2\n", 18,
                    QStringLiteral("http://a.example/1")},
        UriListCase{"AListExactlyAsLongAsTheLengthIsWhole", "http://a.example/1\nhttp://b.example/2", 37,
                    QStringLiteral("http://a.example/1\nhttp://b.example/2")},
        UriListCase{"NoWholeLineGivesNothing", "http://a.example/123456", 10, QString()},
        UriListCase{"EndsAtItsFirstZero", QByteArray("http://a.example/1\0http://b.example/2", 37), 100,
                    QStringLiteral("http://a.example/1")},
        UriListCase{"LengthCountsCharactersNotBytes", "http://\xc3\xbc.example/\nhttp://b.example/\n", 36,
                    QString::fromUtf8("http://\xc3\xbc.example/\nhttp://b.example/\n")},
        UriListCase{"ACharacterAcrossTheDecodersPieces",
                    QByteArray(64 * 1024 - 1, 'x') + "\xc3\xbc\nhttp://a.example/\n", 200 * 1024,
                    QString(64 * 1024 - 1, QLatin1Char('x')) +
                        QString::fromUtf8("\xc3\xbc\nhttp://a.example/\n")},
        UriListCase{"AListOfMegabytesKeepsItsWholeLinesWithinTheLength",
                    "http://a.example/1\n" + QByteArray(8 << 20, 'x'), 64,
                    QStringLiteral("http://a.example/1")}),
    [](const ::testing::TestParamInfo<UriListCase> &info) { return std::string(info.param.name); });

// ---- addresses at the end of what is looked at ----

struct CutCase
{
    const char *name;
    QString text;
    qsizetype maxLength;
    QStringList addresses;
};

class AddressesAtTheCut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(AddressesAtTheCut, OnlyWholeAddressesAreTaken)
{
    // Only the first maxLength characters of the text are looked at.
    EXPECT_EQ(DroppedAddresses(GetParam().text, 100, GetParam().maxLength), GetParam().addresses);
}

// The first address and its space take 19 characters. With a cut at 36 the second address would
// end at 42, so it is left out; with a cut at 37 it ends exactly at the cut and is taken. In
// AHostCutInHalf the 17 characters left before the cut look like an address with a shorter host,
// yet nothing is taken from them.
INSTANTIATE_TEST_SUITE_P(
    Cuts, AddressesAtTheCut,
    ::testing::Values(CutCase{"AnAddressCutInHalfIsNotTaken",
                              QStringLiteral("http://a.example/1 http://b.example/123456"),
                              36,
                              {"http://a.example/1"}},
                      CutCase{"AnAddressThatEndsAtTheCutIsWhole",
                              QStringLiteral("http://a.example/1 http://b.example/2 more"),
                              37,
                              {"http://a.example/1", "http://b.example/2"}},
                      CutCase{"ATextThatEndsAtTheCutIsWhole",
                              QStringLiteral("http://a.example/1 http://b.example/2"),
                              37,
                              {"http://a.example/1", "http://b.example/2"}},
                      CutCase{"AHostCutInHalfIsNotTaken",
                              QStringLiteral("http://a.example/1 http://videos.example.org/x"),
                              36,
                              {"http://a.example/1"}},
                      CutCase{"NothingLookedAt", QStringLiteral("http://a.example/1"), 0, {}}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

// ---- the drop target ----

class DropTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test drops onto a shown, exposed widget, and OnDropText collects each handed-on
        // text so that a test can compare the whole list.
        target.resize(50, 50);
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
        drop.OnDropText = [this](const QPoint &, TDropKeyState, const QString &text) { texts << text; };
    }

    QWidget target;
    // Declared after target, so the widget exists when this is built and is destroyed after it.
    TTzAnyDrop drop{&target};
    QStringList texts;
};

TEST_F(DropTargetTest, ALongUriListHandsOnWholeEntriesWithinItsLength)
{
    const struct
    {
        const char *name;
        QByteArray list;
        qsizetype maxLength;
        QString text;
    } rows[] = {
        // The third line runs beyond the 40th character.
        {"lines", "http://a.example/1\nhttp://b.example/2\nhttp://c.example/3", 40,
         QStringLiteral("http://a.example/1\r\nhttp://b.example/2")},
        // The list is 38 characters long, but joined by CR LF its three entries would be 40.
        {"joined", "http://a.e/1\nhttp://b.e/2\nhttp://c.e/3", 39,
         QStringLiteral("http://a.e/1\r\nhttp://b.e/2")},
    };
    for (const auto &row : rows) {
        // The limit is set and the collected texts are cleared for each row, so every row must
        // hand on exactly one text of its own.
        SCOPED_TRACE(row.name);
        drop.MaxTextLength = row.maxLength;
        texts.clear();
        std::unique_ptr<QMimeData> data(UriListData(row.list));
        ASSERT_TRUE(PlatformDrop(&target, QPoint(5, 5), data.get()));
        EXPECT_EQ(texts, QStringList({row.text}));
    }
}

struct PictureCase
{
    const char *name;
    // Puts one of the ways a picture can arrive into the mime data.
    std::function<void(QMimeData &)> offer;
    bool decodes;
};

class DroppedPictures : public DropTargetTest, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(DroppedPictures, AreDecodedOnlyWhenTheHandlerAsks)
{
    // In the first drop the handler never asks for the picture, so no image format may be read. In
    // the second, read is cleared after the first image(), so the empty list afterwards shows that
    // the second call read nothing again. For BrokenBytes both calls give a null image.
    RecordingMimeData data;
    GetParam().offer(data);
    int handled = 0;
    drop.OnDropBmp = [&](const QPoint &, TDropKeyState, const DroppedPicture &) { ++handled; };
    ASSERT_TRUE(PlatformDrop(&target, QPoint(5, 5), &data));
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(data.readAnyPicture()) << data.read.join(QLatin1Char(' ')).toStdString();

    // A handler that wants the picture gets it, decoded once however often it asks.
    QImage first, second;
    drop.OnDropBmp = [&](const QPoint &, TDropKeyState, const DroppedPicture &picture) {
        first = picture.image();
        data.read.clear();
        second = picture.image();
    };
    ASSERT_TRUE(PlatformDrop(&target, QPoint(5, 5), &data));
    EXPECT_TRUE(data.read.isEmpty());
    EXPECT_EQ(first.isNull(), !GetParam().decodes);
    if (GetParam().decodes) {
        // A decoded PNG need not come back in RGB32, so it is converted before the comparison.
        EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32), redSquare());
    }
    EXPECT_EQ(second, first);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, DroppedPictures,
    ::testing::Values(
        PictureCase{"ImageOfTheDraggingProgram", [](QMimeData &d) { d.setImageData(redSquare()); }, true},
        PictureCase{"PngBytes", [](QMimeData &d) { d.setData("image/png", pngOf(redSquare())); }, true},
        PictureCase{"BrokenBytes", [](QMimeData &d) { d.setData("image/png", "not a picture"); }, false}),
    [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

// ---- through the drop window ----

class DropWindowLimits : public DropWindowFixture
{
};

TEST_F(DropWindowLimits, APictureIsRefusedWithoutBeingDecoded)
{
    makeDrag();
    // seen keeps access to the recorded reads after ownership passes to owned.
    auto *data = new RecordingMimeData;
    data->setImageData(redSquare());
    data->setData("image/png", pngOf(redSquare()));
    const RecordingMimeData *seen = data;
    std::unique_ptr<QMimeData> owned(data);
    EXPECT_TRUE(PlatformDrop(drag.get(), QPoint(16, 16), owned.get()));
    EXPECT_FALSE(seen->readAnyPicture()) << seen->read.join(QLatin1Char(' ')).toStdString();
    settle();
    EXPECT_TRUE(main->messages.isEmpty());
    EXPECT_EQ(balloonText(), kRefused);
}

// A text of more than 4 Mi characters whose second address runs across the 4 Mi-th: only the first
// becomes a flow, whether it comes as plain text or as a uri-list.
TEST_F(DropWindowLimits, AnAddressAcrossTheEndOfWhatIsLookedAtStartsNothing)
{
    constexpr qsizetype kLooked = 4 * 1024 * 1024;
    const QByteArray first = "http://a.example/1";
    const QByteArray second = "http://b.example/123456";
    for (const char separator : {' ', '\n'}) {
        SCOPED_TRACE(separator == ' ' ? "plain text" : "uri-list");
        // The second address starts 10 characters before the end of what is looked at.
        const QByteArray filler(kLooked - 10 - first.size() - 2, 'x');
        const QByteArray text = first + separator + filler + separator + second;
        ASSERT_EQ(text.indexOf(second), kLooked - 10);
        makeDrag();
        // Holding the first flow open lets waitingFlows show whether a second one was queued
        // behind it.
        main->holdFlows = true;
        EXPECT_TRUE(dropOnPanel(separator == ' ' ? PlainTextData(text) : UriListData(text)));
        settle();
        EXPECT_EQ(main->pageAddresses(), QStringList({QString::fromLatin1(first)}));
        EXPECT_EQ(drag->waitingFlows(), 0);
        drag.reset();
        main.reset();
    }
}
