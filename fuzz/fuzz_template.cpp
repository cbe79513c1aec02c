// The template tag parser: arbitrary template bytes through the processor
// with a handler that answers every tag from its name and parameters. Text
// outside tags is copied unchanged, so a template without "<#" comes back as
// it went in; an unterminated tag leaves the rest of the text as it is.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reports/template_processor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    int tags = 0;
    const QByteArray out = ProduceContent(text, [&tags](const QString& name, const QStringList& params) {
        ++tags;
        QString reply = name;
        for (const QString& p : params)
            reply += TagParamName(p) + TagParamValue(p);
        return reply.left(8);
    });
    const QByteArray plain = ProduceContent(text, TTagHandler());  // every tag replaced by nothing
    if (!text.contains("<#") && (out != text || plain != text || tags != 0)) {
        std::fprintf(stderr, "text without tags changed\n");
        std::abort();
    }
    if (plain.size() > text.size()) {
        std::fprintf(stderr, "removing tags made the text longer\n");
        std::abort();
    }
    return 0;
}
