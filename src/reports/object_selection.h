#pragma once
// Choosing plant objects by number, the way ticks in the reports window do:
// "F" ticks floor F (1-based, document order) fully, that is the floor and
// every conveyor and summator on it; "F.K" ticks the K-th conveyor-or-
// summator of floor F (1-based, both kinds counted in document order), which
// adds its floor, partly ticked, before it. The result is in tree order
// without repeats, whatever order the list has.
#include <QDomDocument>
#include <QList>
#include <QString>

// list: items separated by commas or blanks; an empty list chooses nothing.
// Returns false with a message for a malformed item or a number that names
// no floor or object.
bool SelectPlantObjects(const QDomDocument& project, const QString& list, QList<QDomElement>& objects,
                        QString* error);
