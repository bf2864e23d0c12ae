// glimsora-screenshots FOLDER: drives the real app (model, local back end, synthetic camera)
// through the main window's states, its Settings and tray windows, and saves each as a PNG in
// FOLDER. Run it through scripts/screenshots, which gives it an X server, a window manager and a
// keyring of its own.

#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Tray/TrayController.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <iostream>
#include <unistd.h>

using namespace glimsora;

namespace {

bool waitFor(const std::function<bool()>& done, int milliseconds = 60000) {
    return QTest::qWaitFor(done, milliseconds);
}

void save(QWidget& widget, const QString& folder, const QString& name) {
    if (!waitUntilSettled(widget)) std::cerr << name.toStdString() << ": still animating\n";
    const QString path = folder + "/" + name + ".png";
    if (!widget.grab().save(path)) std::cerr << "could not write " << path.toStdString() << "\n";
    std::cout << path.toStdString() << "\n";
}

// What the browser does with the login page: the address it is sent on to.
QString followLoginPage(const std::string& page) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(page)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    waitFor([reply] { return reply->isFinished(); }, 10000);
    const QString location = QString::fromUtf8(reply->rawHeader("Location"));
    reply->deleteLater();
    return location;
}

void writeActivity(bool active) {
    const std::string now = foundation::formatISO8601(std::chrono::system_clock::now());
    nlohmann::json clients = nlohmann::json::array();
    if (active) clients.push_back({{"pid", int(getpid())}, {"signingID", "glimsora-screenshots"}});
    const nlohmann::json activity = {{"active", active}, {"clientCount", clients.size()}, {"clients", clients},
                                     {"updatedAt", now}, {"heartbeatAt", now},           {"streamStatus", "streaming"}};
    const auto folder = foundation::appGroupContainerURL() / "Library" / "Application Support" / "Glimsora";
    foundation::writeFileAtomically(folder / "activity.json", activity.dump());
}

// Each overlay card on its own, on the preview's sunken well.
void saveOverlayCards(GlimsoraAppModel& model, const QString& folder) {
    const std::pair<PreviewOverlayKind, const char*> kinds[] = {
        {PreviewOverlayKind::starting, "card-starting"},          {PreviewOverlayKind::cameraBusy, "card-camera-busy"},
        {PreviewOverlayKind::cameraMissing, "card-camera-missing"},
        {PreviewOverlayKind::cameraAccess, "card-camera-access"}, {PreviewOverlayKind::failure, "card-failure"},
        {PreviewOverlayKind::switchedOff, "card-preview-off"},    {PreviewOverlayKind::virtualCamera, "card-virtual-camera"},
        {PreviewOverlayKind::noCamera, "card-no-camera"},
    };
    for (const auto& [kind, name] : kinds) {
        QWidget well;
        well.setAutoFillBackground(true);
        QPalette background = well.palette();
        background.setColor(QPalette::Window, BrandTheme::cardSunken());
        well.setPalette(background);
        auto* centre = new QVBoxLayout(&well);
        centre->setContentsMargins(40, 40, 40, 40);
        centre->addWidget(PreviewCard::make(kind, model, &well), 0, Qt::AlignCenter);
        well.resize(480, 360);
        well.show();
        save(well, folder, name);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: glimsora-screenshots FOLDER\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    applyBrandAppearance(application);
    QApplication::setQuitOnLastWindowClosed(false);

    localbackend::LocalBackend backend;
    backend.start(0);
    const QString config = QDir::homePath() + "/.config/glimsora";
    qputenv("XDG_CONFIG_HOME", (QDir::homePath() + "/.config").toLocal8Bit());
    qputenv("GLIMSORA_CONTAINER", (QDir::homePath() + "/container").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("GLIMSORA_SYNTHETIC_CAMERAS")) qputenv("GLIMSORA_SYNTHETIC_CAMERAS", "pattern:1280x720@30");
    foundation::writeFileAtomically((config + "/local-backend.json").toStdString(),
                                    nlohmann::json{{"backendBaseUrl", backend.baseURL()},
                                                   {"webApiKey", "local-web-api-key"}}
                                        .dump());

    std::string loginPage;
    GlimsoraAppModelEnvironment environment = GlimsoraAppModelEnvironment::standard();
    environment.cloud.openURL = [&loginPage](const foundation::URL& url) { loginPage = url.absoluteString(); };
    GlimsoraAppModel model(std::move(environment));
    const sysext::ApplicationLocation installation{GLIMSORA_INSTALLATION, GLIMSORA_INSTALLATION};
    SystemExtensionManager manager(SystemExtensionManager::Dependencies::standard(installation));
    GlimsoraAppDelegate desktop(model, manager, desktopWorkspaceParts(), GlimsoraAppDelegate::Commands{});

    desktop.launch({}, /*trayShown=*/false);
    MainWindow* window = desktop.mainWindow();
    if (!QTest::qWaitForWindowExposed(window, 10000)) std::cerr << "the main window did not appear\n";
    auto* content = static_cast<ContentView*>(window->centralWidget());
    if (content->page() == ContentView::Page::restoring) save(*window, folder, "01-restoring");
    waitFor([&] { return content->page() == ContentView::Page::signIn; });
    save(*window, folder, "02-sign-in");

    model.beginSignIn(AuthProvider::google);
    save(*window, folder, "03-sign-in-waiting-for-browser");
    desktop.handleArguments({followLoginPage(loginPage)});
    waitFor([&] { return content->page() == ContentView::Page::workspace; });
    waitFor([&] { return model.preview().status().state != PreviewStatusState::idle; }, 10000);
    save(*window, folder, "04-workspace-starting");

    PreviewSurface* surface = content->workspace()->previewPanel()->surface();
    if (!waitFor([&] { return surface->hasFrame(); }, 180000)) {
        std::cerr << "no preview frame: " << model.preview().status().message << "\n";
    }
    QTest::qWait(1500);
    save(*window, folder, "05-workspace-live-preview");

    QTest::mousePress(surface, Qt::LeftButton, {}, surface->rect().center());
    save(*window, folder, "06-hold-to-compare");
    QTest::mouseRelease(surface, Qt::LeftButton, {}, surface->rect().center());

    model.changeLookPreset(LookPresetId::studio);
    model.changeSharpen(QualityPresetId::crisp);
    model.changeTone(ToneId::warm);
    model.changePortraitLens(PortraitLensLevel::medium);
    QTest::qWait(1500);
    save(*window, folder, "07-studio-look-warm-tone");

    writeActivity(true);
    waitFor([&] { return model.activity().active; }, 10000);
    save(*window, folder, "08-virtual-camera-in-use");
    writeActivity(false);
    waitFor([&] { return !model.activity().active; }, 10000);

    model.setPreviewEnabled(false);
    waitFor([&] { return surface->overlayKind() == PreviewOverlayKind::switchedOff; }, 10000);
    save(*window, folder, "09-preview-off");

    window->resize(1040, 600);
    save(*window, folder, "10-smallest-window");
    window->resize(1180, 640);
    model.setPreviewEnabled(true);

    model.setShowingAccount(true);
    save(*window, folder, "11-account");
    model.setShowingAccount(false);

    SettingsWindow settings(model, manager);
    settings.present();
    if (!QTest::qWaitForWindowExposed(&settings, 10000)) std::cerr << "the Settings window did not appear\n";
    save(settings, folder, "12-settings-signed-in");

    // No tray on this X server: the window opens at the top right, as it does there.
    TrayController tray(model, manager, {});
    tray.icon().openWindow();
    waitFor([&] { return tray.icon().popup().isVisible(); }, 10000);
    save(tray.icon().popup(), folder, "13-tray-window");
    QTest::mouseClick(tray.icon().content().lookRows()[1], Qt::LeftButton);
    QTest::mouseClick(tray.icon().content().sharpenRows()[2], Qt::LeftButton);
    save(tray.icon().popup(), folder, "14-tray-window-natural-medium");
    tray.icon().popup().hide();
    QTest::qWait(1500);
    save(*window, folder, "15-natural-medium-picked-in-the-tray");

    // Uninstall, here with nothing installed: the notice says that the camera is not installed.
    manager.uninstall();
    waitFor([&] { return model.extensionHealth() == ExtensionHealth::notInstalled; }, 10000);
    save(*window, folder, "16-camera-not-installed");

    model.signOut();
    save(settings, folder, "17-settings-signed-out");
    save(*window, folder, "18-signed-out");

    saveOverlayCards(model, folder);
    backend.stop();
    return 0;
}
