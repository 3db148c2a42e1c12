#pragma once

// The kind of location list a country-list or candidate-server call asks for.
enum class ServerProfile { general, downloading, streaming };
