/*
 * Parses the list into whole-floor numbers and (floor, item) pairs, checking each number against
 * the floor children of the project's first "plant" element. It then walks the floors in document
 * order, emitting each floor element followed by its chosen items. Because the choices are kept in
 * sets before that walk, repeats and list order do not affect the result. objects is cleared
 * first, so after a failure it is empty.
 */
#include "reports/object_selection.h"

#include <QRegularExpression>
#include <set>
#include <utility>

#include "config/xml_doc.h"

namespace {
// Only direct children tagged conveyer or summator count, both kinds in one document-order
// numbering. This is the K of an "F.K" item.
QList<QDomElement> floorItems(const QDomElement& floor)
{
    QList<QDomElement> items;
    for (QDomElement e = floor.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == u"conveyer" || e.tagName() == u"summator")
            items.append(e);
    }
    return items;
}
}  // namespace

bool SelectPlantObjects(const QDomDocument& project, const QString& list, QList<QDomElement>& objects,
                        QString* error)
{
    objects.clear();
    QList<QDomElement> floors;
    ForEachChildNamed(FirstChildNamed(project.documentElement(), QStringLiteral("plant")), QStringLiteral("floor"),
                      [&](const QDomElement& f) { floors.append(f); });

    std::set<int> fullFloors;
    std::set<std::pair<int, int>> items;
    // One to six digits, optionally followed by a dot and one to six more digits. "2.3" captures 2
    // and 3, while "2." or "a" does not match.
    static const QRegularExpression item(QStringLiteral("^(\\d{1,6})(?:\\.(\\d{1,6}))?$"));
    // Any run of commas and whitespace separates items, and empty pieces are dropped, so a list of
    // only blanks chooses nothing.
    const QStringList tokens = list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        const QRegularExpressionMatch m = item.match(token);
        if (!m.hasMatch()) {
            if (error)
                *error = QStringLiteral("неверный элемент списка объектов \"%1\" (ожидается Э или Э.О)").arg(token);
            return false;
        }
        const int f = m.captured(1).toInt();
        if (f < 1 || f > floors.size()) {
            if (error)
                *error = QStringLiteral("нет этажа %1 (этажей в проекте: %2)").arg(f).arg(floors.size());
            return false;
        }
        // A whole floor overrides any single items also listed for it.
        if (m.captured(2).isEmpty()) {
            fullFloors.insert(f);
            continue;
        }
        const int k = m.captured(2).toInt();
        const int count = int(floorItems(floors[f - 1]).size());
        if (k < 1 || k > count) {
            if (error)
                *error = QStringLiteral("нет объекта %1.%2 (объектов на этаже %1: %3)").arg(f).arg(k).arg(count);
            return false;
        }
        items.insert({f, k});
    }

    for (int f = 1; f <= floors.size(); ++f) {
        const bool full = fullFloors.count(f) > 0;
        const QList<QDomElement> floorObjects = floorItems(floors[f - 1]);
        QList<QDomElement> chosen;
        for (int k = 1; k <= floorObjects.size(); ++k) {
            if (full || items.count({f, k}))
                chosen.append(floorObjects[k - 1]);
        }
        // A floor with no whole tick and no chosen item is left out. A floor ticked whole is
        // emitted even when it has no items.
        if (!full && chosen.isEmpty())
            continue;
        objects.append(floors[f - 1]);
        objects.append(chosen);
    }
    return true;
}
