#pragma once

// The service environment the API client talks to.
enum class ApiEnvironment { dev, live, beta, staging };
