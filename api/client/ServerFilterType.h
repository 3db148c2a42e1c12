#pragma once

// The ways a server list can be filtered; part of the framework's vocabulary.
enum class ServerFilterType { country, profile, proto, best };
