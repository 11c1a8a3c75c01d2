#pragma once
#include <QString>
#include <memory>
#include <exception>
#include <string>

// The one error type of the program: number, description and source, as the error report shows them.
class AppError : public std::exception {
public:
    AppError(long number, QString description, QString source = {})
        : number_(number), description_(std::move(description)), source_(std::move(source)),
          what_(description_.toStdString()) {}

    long number() const { return number_; }
    const QString& description() const { return description_; }
    const QString& source() const { return source_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    long number_;
    QString description_;
    QString source_;
    std::string what_;
};

// Error numbers the program raises itself.
namespace ErrorNumber {
constexpr long ComponentFailure = -2147221404; // automation error base plus 100
constexpr long FileNotFound = 53;
constexpr long InvalidProcedureCall = 5;
constexpr long TypeMismatch = 13;
constexpr long Overflow = 6;
constexpr long ObjectRequired = 424;
constexpr long SubscriptOutOfRange = 9;
constexpr long CannotCreateObject = 429;
constexpr long PathFileAccess = 75;
constexpr long InvalidPicture = 481;
constexpr long ObjectNotSet = 91;
constexpr long InvalidFileFormat = 321;
constexpr long InvalidPropertyValue = 380;
constexpr long ObjectDefinedError = 1004; // the spreadsheet's own
} // namespace ErrorNumber

// The object a step needs, or error 91 when it is not set (the window's session after a Stop, say).
template <class T> T& Required(const std::shared_ptr<T>& object) {
    if (!object)
        throw AppError(ErrorNumber::ObjectNotSet,
                       QStringLiteral("Object variable or With block variable not set"));
    return *object;
}
