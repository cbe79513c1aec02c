#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/paths.h"
#include "config/xml_doc.h"

TEST(Xml, ReadsCp1251AndWalksSiblingsOfOneName)
{
    const QByteArray bytes = QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root><title>")
                           + ToCp1251(QStringLiteral("Фабрика №1"))
                           + "</title><floor n=\"1\"/><other/><floor n=\"2\"/><Floor n=\"x\"/><floor/></root>";
    QTemporaryDir dir;
    QFile f(dir.filePath("p.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // Windows separators are accepted.
    const TXmlLoadResult r = LoadXmlFile(QString(dir.path() + "\\p.xml").replace('/', '\\').replace(0, 1, "/"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const QDomElement root = r.doc.documentElement();
    EXPECT_EQ(ElementText(FirstChildNamed(root, "title")), QStringLiteral("Фабрика №1"));
    QStringList seen;
    ForEachChildNamed(root, "floor", [&](const QDomElement& e) { seen << AttrText(e, "n"); });
    EXPECT_EQ(seen, QStringList({"1", "2", ""}));
    EXPECT_TRUE(FirstChildNamed(root, "missing").isNull());
    EXPECT_EQ(AttrText(QDomElement(), "n"), QString());
}

TEST(Xml, FailuresAreErrorValues)
{
    EXPECT_FALSE(LoadXmlFile("/nonexistent/project.xml").ok());
    const auto bad = LoadXmlText("<root><a></root>");
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(bad.error.isEmpty());
    EXPECT_FALSE(LoadXmlText("").ok());
    EXPECT_TRUE(LoadXmlText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xd0\x96</r>").ok());
}

TEST(Xml, OversizedFilesAndPipesAreRefusedUnread)
{
    QTemporaryDir dir;
    // A valid document just past the limit (a comment pads it): refused with
    // the reason, never parsed; one just within it is read.
    const QByteArray head = "<?xml version=\"1.0\"?><root/><!--";
    const auto padded = [&](qint64 total) {
        QByteArray b = head;
        b.append(QByteArray(total - head.size() - 3, 'x'));
        b.append("-->");
        return b;
    };
    struct TCase {
        const char* name;
        qint64 bytes;
        bool ok;
    } cases[] = {{"within.xml", kMaxXmlFileBytes, true}, {"over.xml", kMaxXmlFileBytes + 1, false}};
    for (const TCase& c : cases) {
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(padded(c.bytes));
        f.close();
        const TXmlLoadResult r = LoadXmlFile(f.fileName());
        EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << r.error.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(r.error.contains(QStringLiteral("слишком велик"))) << r.error.toStdString();
        }
    }
    // A pipe in the project's place would block a reader for good.
    const QString fifo = dir.filePath("project.xml");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const TXmlLoadResult r = LoadXmlFile(fifo);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QStringLiteral("не является обычным файлом"))) << r.error.toStdString();
}
