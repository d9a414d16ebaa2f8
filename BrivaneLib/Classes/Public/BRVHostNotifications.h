/*
 * Each string equals its constant's name without the k prefix. Senders and observers share these
 * constants rather than typing the text, so a misspelt name fails to compile instead of silently
 * never matching.
 */
#pragma once
// Names of the host's notifications on the default notification centre.
namespace brv {

// Being inline constexpr in a header, each name has one definition shared by every file that
// includes it.
inline constexpr const char* kBRVPageDidLoadNotification = "BRVPageDidLoadNotification";
inline constexpr const char* kBRVPluginHandleOpenURLNotification =
    "BRVPluginHandleOpenURLNotification";
inline constexpr const char* kBRVPluginHandleOpenURLWithAppSourceAndAnnotationNotification =
    "BRVPluginHandleOpenURLWithAppSourceAndAnnotationNotification";
inline constexpr const char* kBRVPluginResetNotification = "BRVPluginResetNotification";
inline constexpr const char* kBRVViewWillAppearNotification = "BRVViewWillAppearNotification";
inline constexpr const char* kBRVViewDidAppearNotification = "BRVViewDidAppearNotification";
inline constexpr const char* kBRVViewWillDisappearNotification = "BRVViewWillDisappearNotification";
inline constexpr const char* kBRVViewDidDisappearNotification = "BRVViewDidDisappearNotification";
inline constexpr const char* kBRVViewWillLayoutSubviewsNotification =
    "BRVViewWillLayoutSubviewsNotification";
inline constexpr const char* kBRVViewDidLayoutSubviewsNotification =
    "BRVViewDidLayoutSubviewsNotification";
inline constexpr const char* kBRVViewWillTransitionToSizeNotification =
    "BRVViewWillTransitionToSizeNotification";

}  // namespace brv
