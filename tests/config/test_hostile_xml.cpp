// Description files written by hand or damaged on disk: every one loads to a
// document or to an error value, never a crash or a hang.
#include <gtest/gtest.h>

#include "config/paths.h"
#include "config/xml_doc.h"

TEST(HostileXml, DamagedFilesGiveErrorValues)
{
    const QByteArray good = "<?xml version=\"1.0\"?><project><title>x</title><daqsystem><usd/></daqsystem></project>";
    const QByteArray cases[] = {
        good.left(good.size() / 2),                                // truncated
        good.left(good.size() - 1),                                // last '>' missing
        "<project><title>x</project>",                             // not well-formed
        "<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><p/>",  // unknown encoding
        QByteArray("\x00\xff\xfe\x13garbage\x00\x01", 12),          // binary garbage
        "",
    };
    for (const QByteArray& bytes : cases) {
        const TXmlLoadResult r = LoadXmlText(bytes);
        EXPECT_FALSE(r.ok()) << bytes.left(40).toStdString();
        EXPECT_TRUE(r.doc.documentElement().isNull());
    }
}

TEST(HostileXml, HugeAndDeepDocumentsLoad)
{
    QByteArray big = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><project><title>";
    big += QByteArray(10 * 1024 * 1024, '\xC0');  // 10 MB of cp1251 'А'
    big += "</title></project>";
    const TXmlLoadResult r = LoadXmlText(big);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const QString title = ElementText(FirstChildNamed(r.doc.documentElement(), "title"));
    EXPECT_EQ(title.size(), 10 * 1024 * 1024);
    EXPECT_EQ(title.front(), QChar(0x0410));

    // Nesting: the allowed depth loads; a million levels is refused at once.
    for (const int depth : {kMaxXmlDepth, 1000000}) {
        QByteArray deep;
        for (int i = 0; i < depth; ++i)
            deep += "<a>";
        for (int i = 0; i < depth; ++i)
            deep += "</a>";
        const TXmlLoadResult d = LoadXmlText(deep);
        EXPECT_EQ(d.ok(), depth <= kMaxXmlDepth) << depth;
    }
}
