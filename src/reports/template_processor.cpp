/*
 * Expands report templates. ProduceContent finds each "<#", has parseTag read the tag's name and
 * parameters, and copies the bytes between tags through unchanged. Parameters are decoded from
 * cp1251 before the handler sees them, and the handler's result is encoded back to cp1251.
 * TagParamName and TagParamValue then split one such parameter at its first '='.
 */
#include "reports/template_processor.h"

#include "config/paths.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Result of parseTag. The name and params are still raw cp1251 bytes here; ProduceContent decodes
// them.
struct ParsedTag {
    qsizetype end = -1;  // index just past the closing '>'; -1 when unterminated
    QByteArray name;
    QList<QByteArray> params;
};

// Parses the tag whose "<#" starts at 'start'.
ParsedTag parseTag(const QByteArray& t, qsizetype start)
{
    ParsedTag tag;
    const qsizetype n = t.size();
    qsizetype i = start + 2;
    // The name ends at the first blank or '>', and it may be empty, as in "<#>" or "<# x>".
    while (i < n && !isBlank(t[i]) && t[i] != '>')
        tag.name.append(t[i++]);
    QByteArray param;
    bool inParam = false, inQuote = false;
    for (; i < n; ++i) {
        const char c = t[i];
        // Inside quotes every byte belongs to the parameter, blanks and '>' included. A quote may
        // open mid-word, so a"b c"d gives one parameter, ab cd. An empty pair "" still yields an
        // empty parameter, because the opening quote set inParam.
        if (inQuote) {
            if (c == '"')
                inQuote = false;
            else
                param.append(c);
            continue;
        }
        if (c == '>') {
            if (inParam)
                tag.params.append(param);
            tag.end = i + 1;
            return tag;
        }
        if (isBlank(c)) {
            if (inParam)
                tag.params.append(param);
            param.clear();
            inParam = false;
            continue;
        }
        inParam = true;
        if (c == '"')
            inQuote = true;
        else
            param.append(c);
    }
    return tag;  // unterminated
}
}  // namespace

QByteArray ProduceContent(const QByteArray& t, const TTagHandler& handler)
{
    QByteArray out;
    out.reserve(t.size());
    const qsizetype n = t.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype open = t.indexOf("<#", pos);
        if (open < 0)
            break;
        out.append(t.constData() + pos, open - pos);
        const ParsedTag tag = parseTag(t, open);
        // An unterminated tag stops the scan, so "a<#x" comes out as a<#x.
        if (tag.end < 0) {
            pos = open;  // copied unchanged below
            break;
        }
        QStringList params;
        params.reserve(tag.params.size());
        for (const QByteArray& p : tag.params)
            params.append(FromCp1251(p));
        // Without a handler the tag is dropped and nothing takes its place, but pos still moves
        // past it.
        if (handler)
            out.append(ToCp1251(handler(FromCp1251(tag.name), params)));
        pos = tag.end;
    }
    if (pos < n)
        out.append(t.constData() + pos, n - pos);
    return out;
}

QString TagParamName(const QString& param)
{
    // Only the first '=' splits the parameter: "a=b=c" gives name a and value b=c.
    const qsizetype eq = param.indexOf(u'=');
    return eq < 0 ? param : param.left(eq);
}

QString TagParamValue(const QString& param)
{
    const qsizetype eq = param.indexOf(u'=');
    return eq < 0 ? QString() : param.mid(eq + 1);
}
