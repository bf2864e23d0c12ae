/*
 * Builds, once, the table of SVG body fragments that the icon renderer looks up by symbol name.
 * Each body keeps the placeholders INK and STROKE, replaced with a colour and a stroke width only
 * when a symbol is drawn. Stroked shapes are wrapped by outline in a group carrying the shared
 * stroke attributes, while filled shapes sit outside such a group or set their own fill, so one
 * body can mix both. Shared fragments such as cameraBody, slash, triangle, shield and cloud are
 * reused by several entries, so editing one changes every symbol built from it.
 */
#include "Glimsora/Desktop/Icons/SymbolDrawings.hpp"

namespace glimsora {

namespace {

// Outlines share these attributes; filled parts say fill="INK" themselves.
const char* const line = R"(fill="none" stroke="INK" stroke-width="STROKE" stroke-linecap="round" stroke-linejoin="round")";

// Every child of the group inherits the stroke and the empty fill; a child that sets its own fill,
// stroke or dash overrides the group for itself only.
QString outline(const QString& shapes) {
    return QStringLiteral("<g %1>%2</g>").arg(QLatin1String(line), shapes);
}

// Shared by "video", "video.slash" and "video.badge.checkmark", so a change here shows in all
// three.
const QString cameraBody = QStringLiteral(
    R"(<rect x="2.5" y="6" width="13" height="12" rx="2.6"/><path d="M15.5 10.2 L21.5 6.8 V17.2 L15.5 13.8"/>)");
// Drawn stroked inside the groups of "video.slash" and "icloud.slash", and wrapped on its own by
// "sparkles.slash" because the sparkle paths are filled.
const QString slash = QStringLiteral(R"(<path d="M3 3 L21 21"/>)");
// Both paths fill themselves and set stroke="none", so the fragment is added as it is, without
// outline.
const QString sparkle = QStringLiteral(
    R"(<path fill="INK" stroke="none" d="M10 2.5 C10.7 7.6 12.4 9.3 17.5 10 C12.4 10.7 10.7 12.4 10 17.5 C9.3 12.4 7.6 10.7 2.5 10 C7.6 9.3 9.3 7.6 10 2.5 Z"/>)"
    R"(<path fill="INK" stroke="none" d="M18 14 C18.35 16.3 19.2 17.15 21.5 17.5 C19.2 17.85 18.35 18.7 18 21 C17.65 18.7 16.8 17.85 14.5 17.5 C16.8 17.15 17.65 16.3 18 14 Z"/>)");
// Bare path data rather than an element: callers wrap it in their own path element, so the
// outlined and the filled triangle share one shape.
const QString triangle = QStringLiteral(R"(M12 3.2 C12.6 3.2 13.1 3.5 13.4 4 L21.6 18.4 C22.2 19.5 21.4 20.8 20.2 20.8 H3.8 C2.6 20.8 1.8 19.5 2.4 18.4 L10.6 4 C10.9 3.5 11.4 3.2 12 3.2 Z)");
const QString cloud = QStringLiteral(R"(M7 18.5 H17.5 A4.25 4.25 0 0 0 17.9 10.03 A6 6 0 0 0 6.4 9.6 A4.5 4.5 0 0 0 7 18.5 Z)");
// Path data only; "shield.lefthalf.filled" and "lock.shield" both draw it outlined and add filled
// parts of their own.
const QString shield = QStringLiteral(R"(M12 2.8 L19.5 5.6 V11.4 C19.5 16 16.4 19.4 12 21.2 C7.6 19.4 4.5 16 4.5 11.4 V5.6 Z)");
// Path data only, outlined together with a circle by "gearshape".
const QString gear = QStringLiteral(
    "M19.26 10.59 L21.53 10.83 L21.53 13.17 L19.26 13.41 L18.13 16.14 L19.56 17.91 L17.91 19.56 "
    "L16.14 18.13 L13.41 19.26 L13.17 21.53 L10.83 21.53 L10.59 19.26 L7.86 18.13 L6.09 19.56 "
    "L4.44 17.91 L5.87 16.14 L4.74 13.41 L2.47 13.17 L2.47 10.83 L4.74 10.59 L5.87 7.86 L4.44 6.09 "
    "L6.09 4.44 L7.86 5.87 L10.59 4.74 L10.83 2.47 L13.17 2.47 L13.41 4.74 L16.14 5.87 L17.91 4.44 "
    "L19.56 6.09 L18.13 7.86 Z");

// Each entry goes in under its name; QHash::insert replaces the value of an existing key, so a
// repeated name would keep only the last body.
QHash<QString, QString> makeDrawings() {
    QHash<QString, QString> drawings;
    auto add = [&drawings](const char* name, const QString& body) { drawings.insert(QLatin1String(name), body); };

    add("camera.aperture",
        outline(R"(<circle cx="12" cy="12" r="9.5"/><path d="M15.64 14.10 L6.22 19.54 M12 16.2 L2.58 10.76 )"
                R"(M8.36 14.10 L8.36 3.22 M8.36 9.90 L17.78 4.46 M12 7.8 L21.42 13.24 M15.64 9.90 L15.64 20.78"/>)"));
    add("camera", outline(R"(<path d="M3 8.5 C3 7.4 3.9 6.5 5 6.5 H7.6 L9.2 4.5 H14.8 L16.4 6.5 H19 C20.1 6.5 21 7.4 21 8.5 V17.5 C21 18.6 20.1 19.5 19 19.5 H5 C3.9 19.5 3 18.6 3 17.5 Z"/><circle cx="12" cy="12.8" r="3.6"/>)"));
    add("video.fill",
        QStringLiteral(R"(<g fill="INK"><rect x="2" y="6" width="13.5" height="12" rx="2.6"/><path d="M16.5 10 L22 6.6 V17.4 L16.5 14 Z"/></g>)"));
    add("video.slash", outline(cameraBody + slash));
    add("video.badge.checkmark", outline(cameraBody + R"(<path d="M5.8 12.2 L8.2 14.6 L12.4 9.6"/>)"));
    // The dot is appended after the outline group, so it takes fill="INK" without the group's
    // stroke attributes.
    add("exclamationmark.triangle",
        outline(R"(<path d=")" + triangle + R"("/><path d="M12 9 V13.6"/>)") +
            R"(<circle cx="12" cy="17.1" r="1.15" fill="INK"/>)");
    // The marks are painted in literal white, which no INK replacement touches, so they stay white
    // whatever colour the symbol is drawn in.
    add("exclamationmark.triangle.fill",
        R"(<path fill="INK" d=")" + triangle + R"("/>)" +
            R"(<path d="M12 9 V13.6" stroke="white" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="17.1" r="1.2" fill="white"/>)");
    add("exclamationmark.circle",
        outline(R"(<circle cx="12" cy="12" r="9.5"/><path d="M12 7 V13"/>)") +
            R"(<circle cx="12" cy="16.5" r="1.15" fill="INK"/>)");
    add("icloud.slash", outline(R"(<path d=")" + cloud + R"("/>)" + slash));
    add("person.crop.circle",
        outline(R"(<circle cx="12" cy="12" r="9.5"/><circle cx="12" cy="10" r="3.3"/><path d="M5.9 18.6 C7.2 16.3 9.4 15.2 12 15.2 C14.6 15.2 16.8 16.3 18.1 18.6"/>)"));
    // As with the filled triangle, the head and shoulders are literal white cut into the INK disc.
    add("person.crop.circle.fill",
        QStringLiteral(R"(<circle cx="12" cy="12" r="10" fill="INK"/><circle cx="12" cy="10" r="3.4" fill="white"/>)"
                       R"(<path fill="white" d="M5.6 18.4 C7 16 9.3 14.9 12 14.9 C14.7 14.9 17 16 18.4 18.4 A8.9 8.9 0 0 1 5.6 18.4 Z"/>)"));
    add("person.2.fill",
        QStringLiteral(R"(<g fill="INK"><circle cx="9" cy="8" r="3.5"/><path d="M2 19 C2 15.3 5.1 13 9 13 C12.9 13 16 15.3 16 19 Z"/><circle cx="17" cy="8.5" r="2.8"/><path d="M17 13.2 C20 13.2 22.5 15.1 22.5 18.4 H17.4 C17.3 16.4 16.6 14.7 15.3 13.5 C15.8 13.3 16.4 13.2 17 13.2 Z"/></g>)"));
    // The filled half sits outside the outline group, so it is filled rather than stroked.
    add("circle.lefthalf.filled",
        outline(R"(<circle cx="12" cy="12" r="9"/>)") + R"(<path fill="INK" d="M12 3 A9 9 0 0 0 12 21 Z"/>)");
    add("shield.lefthalf.filled",
        outline(R"(<path d=")" + shield + R"("/>)") +
            R"(<path fill="INK" d="M12 2.8 V21.2 C7.6 19.4 4.5 16 4.5 11.4 V5.6 Z"/>)");
    // Two outline groups with a filled rect between them; the shackle path needs the stroke
    // attributes again because it lies outside the first group.
    add("lock.shield",
        outline(R"(<path d=")" + shield + R"("/>)") +
            R"(<rect x="9" y="10.8" width="6" height="5" rx="1" fill="INK"/>)" +
            outline(R"(<path d="M10.2 10.8 V9.4 A1.8 1.8 0 0 1 13.8 9.4 V10.8"/>)"));
    add("eye",
        outline(R"(<path d="M2 12 C4.6 7.2 8 5.6 12 5.6 C16 5.6 19.4 7.2 22 12 C19.4 16.8 16 18.4 12 18.4 C8 18.4 4.6 16.8 2 12 Z"/><circle cx="12" cy="12" r="3.3"/>)"));
    add("gearshape", outline(R"(<path d=")" + gear + R"("/><circle cx="12" cy="12" r="3.2"/>)"));
    add("arrow.clockwise", outline(R"(<path d="M19.5 12.5 A7.5 7.5 0 1 1 16.9 6.3"/><path d="M17.6 2.6 L17.4 6.8 L13.2 6.6"/>)"));
    add("arrow.counterclockwise.circle",
        outline(R"(<circle cx="12" cy="12" r="9.5"/><path d="M7.5 12.5 A4.6 4.6 0 1 0 9.2 8.6"/><path d="M9.4 5.9 L9.2 8.8 L6.3 8.6"/>)"));
    add("arrow.triangle.2.circlepath",
        outline(R"(<path d="M4.5 11 A7.5 7.5 0 0 1 17.8 7.2"/><path d="M19.5 13 A7.5 7.5 0 0 1 6.2 16.8"/>)") +
            R"(<path fill="INK" d="M20.2 4.2 L20.2 9.8 L14.8 8.2 Z M3.8 19.8 L3.8 14.2 L9.2 15.8 Z"/>)");
    add("arrow.down.circle",
        outline(R"(<circle cx="12" cy="12" r="9.5"/><path d="M12 7 V16.5 M8 12.8 L12 16.8 L16 12.8"/>)"));
    add("arrow.down.app",
        outline(R"(<rect x="3" y="3" width="18" height="18" rx="5"/><path d="M12 7.5 V16 M8.3 12.4 L12 16.1 L15.7 12.4"/>)"));
    // The rect's own stroke-dasharray dashes the group's stroke for that shape alone.
    add("questionmark.app.dashed",
        outline(R"(<rect x="3" y="3" width="18" height="18" rx="5" stroke-dasharray="2.6 2.4"/><path d="M9.6 9.6 C9.6 8.2 10.7 7.3 12 7.3 C13.4 7.3 14.4 8.2 14.4 9.5 C14.4 11.4 12 11.6 12 13.6"/>)") +
            R"(<circle cx="12" cy="16.6" r="1.1" fill="INK"/>)");
    add("dot.radiowaves.left.and.right",
        outline(R"(<path d="M7.6 7.6 A6.2 6.2 0 0 0 7.6 16.4 M16.4 7.6 A6.2 6.2 0 0 1 16.4 16.4 M4.6 4.6 A10.5 10.5 0 0 0 4.6 19.4 M19.4 4.6 A10.5 10.5 0 0 1 19.4 19.4"/>)") +
            R"(<circle cx="12" cy="12" r="2.2" fill="INK"/>)");
    add("doc.on.doc",
        outline(R"(<rect x="8" y="7.5" width="11.5" height="14" rx="2"/><path d="M5.5 16.5 H5.2 C4.3 16.5 4.5 15.8 4.5 15 V4.6 C4.5 3.6 5.1 3 6.1 3 H13.9 C14.9 3 15.5 3.6 15.5 4.6 V5"/>)"));
    add("rectangle.portrait.and.arrow.right",
        outline(R"(<path d="M13.5 4 H6.5 C5.4 4 4.5 4.9 4.5 6 V18 C4.5 19.1 5.4 20 6.5 20 H13.5"/><path d="M10 12 H21 M17.5 8.5 L21 12 L17.5 15.5"/>)"));
    add("video", outline(cameraBody));
    add("checkmark", outline(R"(<path d="M4.5 12.5 L9.5 17.5 L19.5 6.5"/>)"));
    add("xmark", outline(R"(<path d="M6 6 L18 18 M18 6 L6 18"/>)"));
    add("chevron.left", outline(R"(<path d="M15 4.5 L7.5 12 L15 19.5"/>)"));
    add("power", outline(R"(<path d="M12 2.8 V11.5"/><path d="M7.2 5.6 A8 8 0 1 0 16.8 5.6"/>)"));
    add("macwindow",
        outline(R"(<rect x="2.5" y="4" width="19" height="16" rx="2.6"/><path d="M2.5 8.5 H21.5"/>)") +
            R"(<circle cx="5.4" cy="6.3" r="0.9" fill="INK"/><circle cx="8.1" cy="6.3" r="0.9" fill="INK"/>)");
    add("globe",
        outline(R"(<circle cx="12" cy="12" r="9.5"/><ellipse cx="12" cy="12" rx="4.2" ry="9.5"/><path d="M2.5 12 H21.5 M4 7 H20 M4 17 H20"/>)"));
    add("sparkles", sparkle);
    // Only the slash is wrapped in a group; the sparkle paths stay filled and unstroked.
    add("sparkles.slash", sparkle + outline(slash));
    return drawings;
}

} // namespace

// The function-local static is built on the first call only, with initialisation that is
// thread-safe since C++11, and every call returns a reference to that one table.
const QHash<QString, QString>& symbolDrawings() {
    static const QHash<QString, QString> drawings = makeDrawings();
    return drawings;
}

} // namespace glimsora
