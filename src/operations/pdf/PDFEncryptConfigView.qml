import QtQuick

PasswordField {
    prompt: "New password"
}
