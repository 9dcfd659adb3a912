#pragma once

#include <QString>
#include <QWebEnginePage>

class QTimer;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace orvel {

// The web page of a browser tab, whatever the page does:
// - its alerts, confirmations and prompts show nothing and hold nothing up
//   (a confirmation answers false, a prompt is cancelled; the question asked
//   before the page is left answers yes), so no page can put a modal over
//   the window or keep one coming;
// - its renderer may hold at most rendererMemoryLimit() bytes of memory: a
//   watch reads the renderer's resident size once a second and ends it past
//   the limit;
// - a download it starts is refused, and downloadRefused() says which;
// - when its renderer ends (crashed, ended by the system or past the limit)
//   it says how in ending(), until the next load starts; nothing reloads it
//   by itself.
class BrowserPage final : public QWebEnginePage {
    Q_OBJECT

public:
    enum class Ending {
        None,
        Crashed,
        EndedBySystem,
        OverMemoryLimit,
    };

    explicit BrowserPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    explicit BrowserPage(QObject* parent = nullptr);
    ~BrowserPage() override;

    Ending ending() const { return ending_; }
    // The sentence a view shows for an ended renderer (empty for None).
    static QString endingSentence(Ending ending);

    // The most a renderer may hold resident: the smaller of 4 GiB and half of
    // the machine's memory, unless set (tests set a small one).
    static qint64 rendererMemoryLimit();
    static void setRendererMemoryLimit(qint64 bytes);
    // Resident bytes of process `pid`, from /proc/<pid>/status; -1 when it
    // cannot be read.
    static qint64 residentBytes(qint64 pid);

signals:
    void endingChanged();
    // A download this page started was refused; `fileName` is what it would
    // have been called.
    void downloadRefused(const QString& fileName);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;

private:
    void setUp();
    void setEnding(Ending ending);
    void checkRendererMemory();
    void refuseDownload(QWebEngineDownloadRequest* download);

    Ending ending_ = Ending::None;
    QTimer* watch_ = nullptr;
    bool endedForMemory_ = false;
};

}  // namespace orvel
