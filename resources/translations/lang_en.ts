<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ko_KR">
<context>
    <name>BaseDialog</name>
    <message>
        <source>예</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>아니요</source>
        <translation>No</translation>
    </message>
    <message>
        <source>확인</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CloseLoadingDialog</name>
    <message>
        <source>프로그램 종료 중입니다.</source>
        <translation>Closing the program.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>프로그램 종료</source>
        <translation>Close Program</translation>
    </message>
    <message>
        <source>지금 프로그램을 종료 하시겠습니까?</source>
        <translation>Close the program now?</translation>
    </message>
    <message>
        <source>지금 프로그램을 종료하시겠습니까?</source>
        <translation>Close the program now?</translation>
    </message>
    <message>
        <source>기기 업데이트 중입니다.
업데이트를 취소하고 프로그램을 종료하시려면
약 30초 정도의 종료 처리 시간이 소요됩니다.
프로그램을 종료하시겠습니까?</source>
        <translation>The device is updating.
To cancel the update and close the program,
it will take about 30 seconds to process the shutdown.
Close the program now?</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>예</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>아니오</source>
        <translation>No</translation>
    </message>
</context>
</TS>
