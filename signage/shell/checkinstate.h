// CheckinState: the states of the signage client's sign-in loop.
#pragma once

/// Where CheckinHandler::run stands. Cancelled and SignedIn end the loop.
enum class CheckinState {
    Start,         ///< handler constructed, nothing done
    Dialog,        ///< a pass has begun: the sign-in dialog is about to show
    SigningIn,     ///< the dialog was accepted, the sign-in is under way
    Connecting,    ///< no connected application: the server text is being connected
    ConnectFailed, ///< the connection step of this pass failed
    Cancelled,     ///< the user cancelled the dialog; run returns false
    SignedIn,      ///< a session is open; run returns true
    Unseeded,      ///< the in-process service cannot be opened or lacks the signage
                   ///< schema (vkbseed never ran on it); run returns false
};
