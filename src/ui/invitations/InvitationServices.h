#pragma once

#include <QString>
#include <functional>

namespace sapor {

class Clipboard;
class ExternalOpener;
class OnlineStatus;
class PatientInvitations;
class PatientInviteStore;
class PatientStore;
class Toasts;

// What the invitation widgets work with. Every part outlives the widgets.
struct InvitationServices
{
    PatientInviteStore& invites;
    PatientInvitations& invitations;
    PatientStore& patients;
    OnlineStatus& online;
    Clipboard& clipboard;
    ExternalOpener& opener;
    Toasts& toasts;
    // The signed-in nutritionist.
    std::function<QString()> professionalId;
};

} // namespace sapor
