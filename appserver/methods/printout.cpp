/*
 * Wraps a PrintOut painter as a registered method that checks the tenant argument before painting
 * and answers the PDF bytes as one-character-per-byte text, or an empty string when the painter
 * returns nothing.
 */
#include "appserver/methods/printout.h"

#include "appserver/pdf/chartext.h"

namespace vx::methods {

void addPrintOut(server::Registry& r, const QString& name, int inputs, PrintOut paint) {
    add(r, name, inputs, [paint = std::move(paint)](Call& c) {
        requireTenant(c, 0);
        const std::optional<QByteArray> pdf = paint(c);
        return QJsonArray{pdf ? pdf::toCharText(*pdf) : QString()};
    });
}

} // namespace vx::methods
