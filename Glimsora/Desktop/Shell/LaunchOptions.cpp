#include "Glimsora/Desktop/Shell/LaunchOptions.hpp"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace glimsora {

LaunchOptions LaunchOptions::parse(const QStringList& arguments) {
    LaunchOptions options;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--login-item")) {
            options.loginItem = true;
            continue;
        }
        // Anything that reads as an absolute address is passed on; the model decides which links
        // it acts on.
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) options.urls.push_back(argument);
    }
    return options;
}

void closeMainWindowsSoon() {
    QTimer::singleShot(0, qApp, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName().startsWith(QLatin1String(mainWindowIdentifier))) window->close();
        }
    });
}

} // namespace glimsora
