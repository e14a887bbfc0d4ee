// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace anaf {

// Every failure the engine raises has a kind (a short name that shows in
// "EROARE_FINALA: <kind>: <message>" statuses) and a message.
class Error : public std::runtime_error {
  public:
    Error(std::string kind, const std::string& message)
        : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }

  private:
    std::string kind_;
};

// A failure whose message is written for the user and shown unchanged.
class InputError : public Error {
  public:
    explicit InputError(const std::string& message) : Error("InputError", message) {}
};

// The path names no file, or its folder does not exist.
class FileNotFoundError : public Error {
  public:
    explicit FileNotFoundError(const std::string& message) : Error("FileNotFoundError", message) {}
};

// The system may not read or write the file (or another program holds it locked).
class PermissionError : public Error {
  public:
    explicit PermissionError(const std::string& message) : Error("PermissionError", message) {}
};

// The service answered with status 400-599.
class HttpError : public Error {
  public:
    HttpError(int status, const std::string& message)
        : Error("HTTPError", message), status_(status) {}
    int status() const noexcept { return status_; }

  private:
    int status_;
};

// No byte arrived within the read time-out, or the connection could not be made in time.
class TimeoutError : public Error {
  public:
    TimeoutError(const std::string& kind, const std::string& message) : Error(kind, message) {}
};

// The connection could not be made or broke (refused, unresolved, TLS failure, reset).
class ConnectionError : public Error {
  public:
    explicit ConnectionError(const std::string& message) : Error("ConnectionError", message) {}
};

// A reply body that is not JSON text.
class JsonDecodeError : public Error {
  public:
    explicit JsonDecodeError(const std::string& message) : Error("JSONDecodeError", message) {}
};

// A reply that is JSON but not of the shape the service promises (not an object, or a
// `found`/`notFound` that is no list). It ends the whole check.
class ReplyShapeError : public Error {
  public:
    explicit ReplyShapeError(const std::string& message) : Error("TypeError", message) {}
};

}  // namespace anaf
