/*
 * Turns the project document into the floor-and-conveyor tree the chart windows list, and reads
 * one conveyor's chart settings. BuildChartTree walks floors and conveyors in document order and
 * numbers them to make default captions. ReadChartSettings takes the device address from the
 * conveyor's data element, and takes koeff, scale, unit and format from data or from chart
 * depending on the kind.
 */
#include "viewers/charts/chart_project.h"

#include "config/values.h"
#include "config/xml_doc.h"

TChartTree BuildChartTree(const QDomDocument& project, TChartKind kind)
{
    TChartTree tree;
    const QDomElement root = project.documentElement();
    tree.plantTitle = ElementText(FirstChildNamed(root, QStringLiteral("title")));
    const QDomElement plant = FirstChildNamed(root, QStringLiteral("plant"));
    // Counts every floor element, so a default caption follows the floor's position in the
    // document.
    int floorNo = 0;
    ForEachChildNamed(plant, QStringLiteral("floor"), [&](const QDomElement& floor) {
        ++floorNo;
        TChartFloorNode node;
        const QDomElement title = FirstChildNamed(floor, QStringLiteral("title"));
        node.caption = title.isNull() ? QStringLiteral("Цех ") + QString::number(floorNo) : ElementText(title);
        // Restarts on each floor and counts only the conveyors kept, so a per-minute conveyor
        // skipped for lacking chart uses no number: the second kept conveyor on floor 3 is "Объект
        // 3-2".
        int m = 0;
        ForEachChildNamed(floor, QStringLiteral("conveyer"), [&](const QDomElement& conv) {
            if (kind == TChartKind::PerMinute && FirstChildNamed(conv, QStringLiteral("chart")).isNull())
                return;
            ++m;
            const QDomElement t = FirstChildNamed(conv, QStringLiteral("title"));
            const QString caption = t.isNull()
                                        ? QStringLiteral("Объект %1-%2").arg(floorNo).arg(m)
                                        : ElementText(t);
            node.conveyors.push_back({caption, conv});
        });
        // A floor is kept even when none of its conveyors are.
        tree.floors.push_back(std::move(node));
    });
    return tree;
}

TChartSettings ReadChartSettings(const QDomElement& conveyer, TChartKind kind)
{
    TChartSettings s;
    const QDomElement data = FirstChildNamed(conveyer, QStringLiteral("data"));
    s.channel = AttrInt(data, QStringLiteral("usd"), -1);
    s.terminal = AttrInt(data, QStringLiteral("dev"), -1);
    // The address above always comes from data; only these four values move to chart for the
    // per-minute kind.
    const QDomElement from =
        kind == TChartKind::PerMinute ? FirstChildNamed(conveyer, QStringLiteral("chart")) : data;
    s.koeff = AttrFloat(from, QStringLiteral("koeff"), 1.0);
    s.scaleBase = AttrFloat(from, QStringLiteral("max"), 500.0);
    s.dim = AttrText(from, QStringLiteral("dim"));
    s.valueFormat = AttrText(from, QStringLiteral("format"));
    // Needed because the attribute read returns empty text for a missing format and overwrites the
    // struct's default.
    if (s.valueFormat.isEmpty())
        s.valueFormat = QStringLiteral("0.###");
    return s;
}
