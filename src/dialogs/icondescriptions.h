#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tw {

// The icon legend: the tree's three entry pictures, each with what it stands for.
class IconDescriptions : public QDialog {
    Q_OBJECT

public:
    explicit IconDescriptions(QWidget* owner = nullptr);

    void Command1_Click();

    // Top to bottom: the tree's "App", "Text" and "VBOLECodeModule" images.
    QLabel* Picture1 = nullptr;
    QLabel* Picture2 = nullptr;
    QLabel* Picture3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Command1 = nullptr;
};

} // namespace tw
