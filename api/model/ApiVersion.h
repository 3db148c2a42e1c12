#pragma once

// The generation of the service's API a client speaks.
enum class ApiVersion { v1, v2 };
