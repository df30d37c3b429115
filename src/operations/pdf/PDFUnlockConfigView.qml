import QtQuick

PasswordField {
    prompt: "Current password"
}
