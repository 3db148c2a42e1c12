#pragma once

// The error of a failed sign-up; part of the framework's vocabulary.
enum class SignupError { undefined, usernameAlreadyExists };
