#pragma once

#include <QTabWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace larkspan {

class SettingsBinding;
class WholeNumberBox;

// The API settings panel above the pages: the token, the chat and image models, the
// temperature and the maximum number of tokens. Hidden at start; the View menu's
// "API Settings" item (`viewItem`) shows and hides it and carries a tick while it shows.
//
// The panel binds its fields to their settings keys; the token is not one of them (the
// window keeps it in the secret store).
class ApiSettingsPanel : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTokens = 16384;

    ApiSettingsPanel(QAction* viewItem, SettingsBinding& settings, QWidget* parent = nullptr);

    // Ticks the View menu's item and shows the panel.
    void ShowPanel();
    // The Max Tokens box's number, kept in 1 ... kMaxTokens.
    int MaxTokens() const;

    QLineEdit* tokenField = nullptr; // masked
    QPushButton* getTokenButton = nullptr;
    QComboBox* chatModelField = nullptr;
    QComboBox* imageModelField = nullptr;
    QLineEdit* temperatureField = nullptr;
    WholeNumberBox* maxTokensBox = nullptr;
    QLabel* wordsLabel = nullptr; // what Max Tokens comes to in words

private:
    void BuildFields(QWidget* tab);
    void ShowWords();
    void OpenTokenPage();

    QAction* viewItem_;
};

} // namespace larkspan
