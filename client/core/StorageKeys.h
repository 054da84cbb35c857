#pragma once

#include <QLatin1StringView>

// Every entry the client keeps in storage, with where it lives.
namespace nivola::client::storage_keys {

// Credential store (Secret Service): the session's token pair.
inline constexpr QLatin1StringView kAccessToken{"accessToken"};
inline constexpr QLatin1StringView kRefreshToken{"refreshToken"};

// Local storage.
inline constexpr QLatin1StringView kUser{"user"};
inline constexpr QLatin1StringView kPresencePreference{"presencePreference"};
inline constexpr QLatin1StringView kSettings{"nivola-settings"};
inline constexpr QLatin1StringView kVoicePendingLeaves{"nivola.voice.pendingLeaves"};

// Session storage.
inline constexpr QLatin1StringView kVoiceResume{"nivola.voice.resume"};

} // namespace nivola::client::storage_keys
