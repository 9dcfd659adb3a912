// Application entry. The window is bare until the application shell lands.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Orvel");
    QApplication::setApplicationName("Orvel Bramil");
    QMainWindow window;
    window.setWindowTitle("Orvel Bramil");
    window.resize(1100, 720);
    auto* label = new QLabel("Orvel Bramil", &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.show();
    return app.exec();
}
