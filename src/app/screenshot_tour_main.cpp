// sapor-screenshot-tour: the application, walked through its main screens with a PNG of each.
// Settings from the environment: SAPOR_SCREENSHOT_DIR, SAPOR_SCREENSHOT_LANGUAGE, SAPOR_DEMO_EMAIL,
// SAPOR_DEMO_PASSWORD and SAPOR_WRONG_ROLE_EMAIL (an account that is not a nutritionist).
#include "app/ScreenshotTour.h"
#include "app/Startup.h"

#include <QMainWindow>
#include <memory>

int main(int argc, char** argv)
{
    std::unique_ptr<sapor::ScreenshotTour> tour;
    return sapor::runApplication(argc, argv, [&tour](sapor::Application& application, QMainWindow& window) {
        const auto env = [](const char* name) { return qEnvironmentVariable(name); };
        tour = std::make_unique<sapor::ScreenshotTour>(
            application, window,
            sapor::ScreenshotTour::Settings{env("SAPOR_SCREENSHOT_DIR"), env("SAPOR_SCREENSHOT_LANGUAGE"), env("SAPOR_DEMO_EMAIL"),
                                            env("SAPOR_DEMO_PASSWORD"), env("SAPOR_WRONG_ROLE_EMAIL")});
        (void)tour->run();
    });
}
