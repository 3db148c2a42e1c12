#pragma once

#include "platform/vpn/SystemVpnError.h"

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

template <typename T = void>
class VpnResult;

// What a VpnResult<T> holds as its value: anything a T is made of, but neither an error nor
// another result.
template <typename U, typename T>
concept VpnResultValue =
    std::constructible_from<T, U> && !std::same_as<std::remove_cvref_t<U>, SystemVpnError> &&
    !std::same_as<std::remove_cvref_t<U>, VpnResult<T>>;

// What a call of the tunnel layer answers, or hands its completion: the value, or the
// SystemVpnError that says why there is none. One shape for every failure below the system's
// VPN manager, so that a failure keeps its code and its text on the way up, whichever class
// it came from. The text that the logs and the user see is the error's `detail`.
template <typename T>
class VpnResult {
public:
    VpnResult(SystemVpnError error) : m_value(std::in_place_index<1>, std::move(error)) {}
    template <VpnResultValue<T> U = T>
    VpnResult(U &&value) : m_value(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only on success.
    T &value() & { return std::get<0>(m_value); }
    const T &value() const & { return std::get<0>(m_value); }
    T &&value() && { return std::get<0>(std::move(m_value)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T valueOr(T fallback) const & { return ok() ? value() : std::move(fallback); }

    // Only on failure.
    const SystemVpnError &error() const { return std::get<1>(m_value); }

    bool operator==(const VpnResult &) const = default;

private:
    std::variant<T, SystemVpnError> m_value;
};

template <>
class VpnResult<void> {
public:
    VpnResult() = default;
    VpnResult(SystemVpnError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }

    // Only on failure.
    const SystemVpnError &error() const { return m_error.value(); }

    bool operator==(const VpnResult &) const = default;

private:
    std::optional<SystemVpnError> m_error;
};
