#pragma once

// The main window in a client folder of its own for each test, with recording desktop
// services and a token store in memory; and the window's controls by the names the
// tests' tables use.

#include "pages/models_page.h"
#include "pages/whole_number_box.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace larkspan::test {

// The window's controls that the tables below name, by their member names.
inline QObject* Control(const TAppForm& form, const QString& name) {
    const QHash<QString, QObject*> controls = {
        {QStringLiteral("temperatureField"), form.apiPanel->temperatureField},
        {QStringLiteral("maxTokensBox"), form.apiPanel->maxTokensBox},
        {QStringLiteral("wordsLabel"), form.apiPanel->wordsLabel},
        {QStringLiteral("chatModelField"), form.apiPanel->chatModelField},
        {QStringLiteral("imageModelField"), form.apiPanel->imageModelField},
        {QStringLiteral("widthBox"), form.imagePage->widthBox},
        {QStringLiteral("heightBox"), form.imagePage->heightBox},
        {QStringLiteral("enterSendsItem"), form.enterSendsItem},
        {QStringLiteral("aboutItem"), form.aboutItem},
        {QStringLiteral("feedbackItem"), form.feedbackItem},
        {QStringLiteral("chatModeButton"), form.chatModeButton},
        {QStringLiteral("imageModeButton"), form.imageModeButton},
        {QStringLiteral("audioModeButton"), form.audioModeButton},
        {QStringLiteral("videoModeButton"), form.videoModeButton},
        {QStringLiteral("modelsButton"), form.modelsButton},
        {QStringLiteral("chatPage"), form.chatPage},
        {QStringLiteral("imagePage"), form.imagePage},
        {QStringLiteral("speechPage"), form.speechPage},
        {QStringLiteral("videoPage"), form.videoPage},
        {QStringLiteral("modelsPage"), form.modelsPage},
    };
    return controls.value(name);
}

// The text a named control shows: the text of a field or box, the current text of a
// drop-down field, "checked" / "unchecked" for a tick item, the caption of a label.
inline QString ControlValue(const TAppForm& form, const QString& name) {
    QObject* control = Control(form, name);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* box = qobject_cast<WholeNumberBox*>(control))
        return box->text();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* action = qobject_cast<QAction*>(control))
        return action->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return QStringLiteral("<no control %1>").arg(name);
}

inline QStringList VisibleTabs(const QTabWidget* tabs) {
    QStringList shown;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            shown << tabs->tabText(i);
    return shown;
}

// The pieces every test of the window in a client folder starts from: a test class
// derives from it and inherits its set-up and clean-up.
class ClientFolderFixture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The data folder is chosen by the window in these tests, never given.
        qunsetenv("LARKSPAN_DATA_DIR");
        QApplication::setApplicationDisplayName(QStringLiteral("Larkspan"));
    }

    void init() {
        clientDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(clientDir_->isValid());
        desktop_ = std::make_unique<RecordingDesktop>();
        store_ = MemoryTokenStore();
    }

    void cleanup() {
        desktop_.reset();
        clientDir_.reset();
    }

protected:
    QString ClientFolder() const { return clientDir_->path(); }
    std::unique_ptr<TAppForm> MakeForm() {
        return std::make_unique<TAppForm>(store_, ClientFolder());
    }
    // Shows the window and waits until it has the keyboard focus, as after a start.
    static void ShowActive(TAppForm& form) {
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }
    static QString PerUserSettings() {
        return qEnvironmentVariable("XDG_DATA_HOME") +
               QStringLiteral("/ZORVANE/Larkspan/settings.ini");
    }

    std::unique_ptr<QTemporaryDir> clientDir_;
    std::unique_ptr<RecordingDesktop> desktop_;
    MemoryTokenStore store_;
};

} // namespace larkspan::test
