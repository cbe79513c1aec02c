#include <QTemporaryDir>
#include <gtest/gtest.h>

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
