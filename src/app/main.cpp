#include "core/AppIdentity.h"
#include "core/Logging.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    sapor::installLogging(sapor::dataFolder() + QStringLiteral("/logs"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QString::fromLatin1(sapor::PRODUCT_NAME));
    window.resize(1200, 800);
    window.setMinimumSize(960, 640);
    auto* placeholder = new QLabel(QString::fromLatin1(sapor::PRODUCT_NAME), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.show();
    return app.exec();
}
