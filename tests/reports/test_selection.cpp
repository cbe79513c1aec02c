// Choosing plant objects by floor and object numbers.
#include <gtest/gtest.h>

#include "report_test_db.h"
#include "reports/object_selection.h"

namespace {
// The title inside the first floor is not a plant object, so it takes no number. Floor 2 has no
// objects, and floor 3 lists its summator before its conveyer.
const char* const kPlant = R"(<project><title>x</title><plant>
  <floor id="f1"><title>A</title>
    <conveyer id="k11"/><title>not counted</title><summator id="s12"/><conveyer id="k13"/>
  </floor>
  <floor id="f2"/>
  <floor id="f3"><summator id="s31"/><conveyer id="k32"/></floor>
</plant></project>)";

QStringList ids(const QList<QDomElement>& objects)
{
    QStringList t;
    for (const QDomElement& e : objects)
        t << e.attribute(QStringLiteral("id"));
    return t;
}
}  // namespace

TEST(ObjectSelection, TicksInTreeOrder)
{
    const TTestProject project(QString::fromUtf8(kPlant));
    struct Case {
        const char* list;
        QStringList ids;
    };
    // Selections come back in tree order, whatever order the list gives. A floor always precedes
    // its objects, and a repeated item appears once. A bare floor number brings all of the floor's
    // objects. Commas and blanks both separate items.
    const Case cases[] = {
        {"", {}},
        {"1", {"f1", "k11", "s12", "k13"}},
        {"2", {"f2"}},
        {"1.2", {"f1", "s12"}},
        {"3.2, 1.3 1.1", {"f1", "k11", "k13", "f3", "k32"}},
        {"1.2,1,1.2", {"f1", "k11", "s12", "k13"}},
        {"3,1.3", {"f1", "k13", "f3", "s31", "k32"}},
    };
    for (const Case& c : cases) {
        QList<QDomElement> objects;
        QString error;
        ASSERT_TRUE(SelectPlantObjects(project.Doc(), QString::fromLatin1(c.list), objects, &error)) << c.list;
        EXPECT_EQ(ids(objects), c.ids) << c.list;
    }
}

TEST(ObjectSelection, RejectsUnknownNumbersAndMalformedItems)
{
    const TTestProject project(QString::fromUtf8(kPlant));
    // Rejected lists include numbers beyond the tree, zero, and any object of the empty floor 2.
    // Empty parts, three-level items, signs, other separators and an oversized number are rejected
    // too. Each rejection must also set a non-empty error text.
    for (const char* list : {"4", "0", "1.4", "1.0", "2.1", "x", "1.", ".1", "1.2.3", "-1", "1;2", "99999999"}) {
        QList<QDomElement> objects;
        QString error;
        EXPECT_FALSE(SelectPlantObjects(project.Doc(), QString::fromLatin1(list), objects, &error)) << list;
        EXPECT_FALSE(error.isEmpty()) << list;
    }
}
