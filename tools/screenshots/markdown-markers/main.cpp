// markdown-markers-screenshots OUTDIR
// Writes OUTDIR/marker-bar-image.png (caret in an image with ".small": the bar with
// Small and Left highlighted), OUTDIR/marker-bar-card.png (a preview card link)
// and OUTDIR/context-menu-image.png (the right-click menu on the image with its
// Image Size submenu open; the whole screen, so run it under xvfb-run; the
// offscreen platform writes the two bar pictures only).

#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Views/EditorContextMenu.h"
#include "ScrivletCore/Views/MarkerBar.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <cstdio>

using namespace scrivlet;

namespace {

// A landscape of colour bands standing in for every image.
class PictureProvider final : public ImageProvider {
public:
    // Ignores the request and paints the same 480 by 270 picture each time, so no image file such
    // as ridge.png has to exist.
    std::optional<QImage> image(const ImageRequest&) const override {
        QImage image(480, 270, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 270);
        sky.setColorAt(0, QColor(0x7c, 0xb9, 0xe8));
        sky.setColorAt(1, QColor(0xf3, 0xd9, 0xa4));
        painter.fillRect(image.rect(), sky);
        painter.setBrush(QColor(0x4a, 0x7a, 0x4c));
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygon{{0, 270}, {140, 120}, {260, 220}, {360, 140}, {480, 270}});
        return image;
    }
    // A constant, because the picture never changes.
    QVariant fingerprint() const override { return 1; }
};

// Handling an event can post new ones, such as a layout request followed by a repaint, so a few
// passes are made before the state is checked or grabbed.
void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(const QPixmap& pixmap, const QString& path) {
    if (!pixmap.save(path, "PNG")) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: markdown-markers-screenshots OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    QString text = QStringLiteral(
        "# Trip notes\n\nThe view from the ridge, small and on the left:\n\n![Ridge](ridge.png){.small}\n\n"
        "Read more at [the trail guide](https://example.com/trail){.preview} before you go.\n");
    MarkdownEditorParams params;
    // The editor reads and writes the local string through these two functions, which hold it by
    // reference. The string must outlive the editor and is therefore declared first.
    params.text = {[&text] { return text; }, [&text](const QString& t) { text = t; }};
    params.documentId = QStringLiteral("shots");
    params.configuration.textInsets = {24, 16};
    params.configuration.services.images = std::make_shared<PictureProvider>();
    MarkdownEditorWidget editor(params);
    editor.resize(760, 560);
    editor.move(40, 40);
    editor.show();
    editor.activateWindow();
    NativeTextView& view = *editor.textView();
    view.setFocus();
    settle();

    // The offset of 3 passes "![R" and puts the caret inside the alt text, between "R" and "i". A
    // caret inside the image's source is what should bring up the marker bar.
    const qsizetype image = text.indexOf(QStringLiteral("![Ridge]")) + 3;
    view.setSelectedRange({image, 0});
    settle();
    if (!view.markerBar().isShown()) {
        std::fprintf(stderr, "The marker bar did not show for the image\n");
        return 1;
    }
    if (!save(editor.grab(), out.filePath(QStringLiteral("marker-bar-image.png"))))
        return 1;

    // Here 3 passes "[th", which places the caret inside the link's title.
    const qsizetype card = text.indexOf(QStringLiteral("[the trail")) + 3;
    view.setSelectedRange({card, 0});
    settle();
    // Just the presence of the variable counts, so an empty value also turns the output on.
    if (qEnvironmentVariableIsSet("SHOTS_DEBUG") && view.markerBar().target()) {
        const auto r = view.markerBar().targetRect(*view.markerBar().target());
        std::fprintf(stderr, "rect %g %g %g %g block %d bar %d %d\n", r->rect.x(), r->rect.y(), r->rect.width(),
                     r->rect.height(), r->isBlock, view.markerBar().host()->x(), view.markerBar().host()->y());
    }
    if (!save(editor.grab(), out.filePath(QStringLiteral("marker-bar-card.png"))))
        return 1;

    // A right click on the image: the view's own menu, shot while it is open. The
    // menus are windows of their own, which only a real display shows together.
    if (QGuiApplication::platformName() == u"offscreen")
        return 0;
    view.setSelectedRange({0, 0});
    settle();
    // The range starts at the caret offset used above and covers the four characters "idge". The
    // centre of its rectangle is the point that gets the right click.
    const QRectF imageRect = view.layoutBridge()->boundingRect({image, 4});
    const QPoint at = imageRect.center().toPoint();
    bool saved = false;
    // The timer has to be set before the event is sent. An open menu runs its own event loop
    // inside sendEvent(), and the timers fire there; code placed after sendEvent() would run when
    // the menu is already closed.
    QTimer::singleShot(300, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu) {
            if (QAction* sizes = EditorContextMenu::find(*menu, QStringLiteral("Image Size")); sizes && sizes->menu()) {
                menu->setActiveAction(sizes);
                const QRect item = menu->actionGeometry(sizes);
                sizes->menu()->popup(menu->mapToGlobal(QPoint(item.right(), item.top())));
            }
        }
        // Another 300 ms let the submenu draw. This timer is started even if the submenu was not
        // found, because its handler also closes the menu that keeps sendEvent() waiting.
        QTimer::singleShot(300, [&] {
            QScreen* screen = QGuiApplication::primaryScreen();
            // The menus are separate windows, so the screen is captured instead of the editor. The
            // editor covers 40 to 800 across and 40 to 600 down, and the 1000 by 700 area leaves
            // room around it for the menus.
            saved = save(screen->grabWindow(0, 0, 0, 1000, 700), out.filePath(QStringLiteral("context-menu-image.png")));
            // Closes the popups from the innermost outwards, the submenu before its menu, until
            // none is left and sendEvent() can return.
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
    });
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &right);
    // Still false if the picture could not be written or if sendEvent() returned before the timers
    // had run.
    if (!saved)
        return 1;
    return 0;
}
