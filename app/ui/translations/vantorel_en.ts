<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ApprovalView</name>
    <message numerus="yes">
        <source>Wrong code — %n tries left</source>
        <translation>
            <numerusform>Wrong code — %n try left</numerusform>
            <numerusform>Wrong code — %n tries left</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LogOutcome</name>
    <message numerus="yes">
        <source>Stopped after %n characters</source>
        <translation>
            <numerusform>Stopped after %n character</numerusform>
            <numerusform>Stopped after %n characters</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message numerus="yes">
        <source>%n devices connected</source>
        <translation>
            <numerusform>%n device connected</numerusform>
            <numerusform>%n devices connected</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>OverviewState</name>
    <message numerus="yes">
        <source>Scans from %n devices are typed into the app in front.</source>
        <translation>
            <numerusform>Scans from %n device are typed into the app in front.</numerusform>
            <numerusform>Scans from %n devices are typed into the app in front.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantorel::MainSidebar</name>
    <message numerus="yes">
        <source>%n connected</source>
        <translation>
            <numerusform>%n connected</numerusform>
            <numerusform>%n connected</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vantorel::SafetySettingsView</name>
    <message numerus="yes">
        <source>%n characters</source>
        <translation>
            <numerusform>%n character</numerusform>
            <numerusform>%n characters</numerusform>
        </translation>
    </message>
</context>
</TS>
