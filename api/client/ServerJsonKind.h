#pragma once

// How much of each server a server-list call asks for. (`short` and `long` are C++ keywords,
// hence the trailing underscores.)
enum class ServerJsonKind { short_, long_ };
