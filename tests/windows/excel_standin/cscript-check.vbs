' Drives "Excel.Application" as a VBScript user would, so that the stand-in is checked against a client
' we did not write. excel-standin.sh compares the grid the server writes with what Excel would hold;
' this script checks what reads back. Exit code 1 on a wrong read-back.
Option Explicit
Dim xl, wb, ws, a(1, 2), b(1, 1), v, failed
failed = False

Sub Expect(what, got, want)
    If got <> want Or VarType(got) <> VarType(want) Then
        WScript.Echo "FAIL " & what & ": got " & got & " (type " & VarType(got) & "), want " & want & " (type " & VarType(want) & ")"
        failed = True
    End If
End Sub

Set xl = CreateObject("Excel.Application")
Set wb = xl.Workbooks.Add
Set ws = wb.ActiveSheet

xl.ActiveSheet.Cells(2, 5).Value = "x"

' Two rows, three columns: a(row, column).
a(0, 0) = "a00" : a(0, 1) = "a01" : a(0, 2) = "a02"
a(1, 0) = "a10" : a(1, 1) = 2.5   : a(1, 2) = True
ws.Range("A1:C2").Value = a
ws.Range("B4:D4").Value = Array("one", 2, "three")
b(0, 0) = "b00" : b(0, 1) = "b01" : b(1, 0) = "b10" : b(1, 1) = "b11"
ws.Range(ws.Cells(6, 1), ws.Cells(7, 2)).Value2 = b
ws.Range("A8:C8").Value = Array(1, 2)

' Texts Excel reads as something else, under General and under the text format.
ws.Cells(9, 1).Value = "=1+2"
ws.Cells(9, 2).NumberFormat = "@"
ws.Cells(9, 2).Value = "=1+2"
ws.Cells(10, 1).Value = "00123"
ws.Range("B10:C10").NumberFormat = "@"
ws.Range("B10:C10").Value = Array("00123", "1/2/2024")
ws.Cells(11, 1).Value = "1/2/2024"
ws.Cells(11, 2).Value = "'=kept"
ws.Cells(12, 1).Value = "+1"
ws.Cells(12, 2).Value = "-1"
ws.Cells(12, 3).Value = "@SUM(A1)"
ws.Cells(12, 4).Value = "+x"
ws.Cells(13, 1).Value2 = 45293.5
ws.Cells(13, 1).NumberFormat = "yyyy-mm-dd hh:mm"
ws.Cells(14, 1) = "default member"
ws.Columns.AutoFit

v = ws.Range("A1:C2").Value
Expect "rows of A1:C2", UBound(v, 1) - LBound(v, 1) + 1, CLng(2)
Expect "columns of A1:C2", UBound(v, 2) - LBound(v, 2) + 1, CLng(3)
Expect "A1:C2(1, 3)", v(1, 3), "a02"
Expect "A1:C2(2, 1)", v(2, 1), "a10"
Expect "B2", ws.Range("B2").Value, 2.5
Expect "D4 through Cells", ws.Cells(4, 4).Value, "three"
Expect "B7", ws.Range("B7").Value2, "b11"
Expect "A10", ws.Range("A10").Value, CDbl(123)
Expect "B10", ws.Range("B10").Value, "00123"
Expect "B11", ws.Range("B11").Value, "=kept"
Expect "A11 as Value2", ws.Range("A11").Value2, CDbl(45293)
Expect "A11 as Value", ws.Range("A11").Value, DateSerial(2024, 1, 2)
Expect "A11's format", ws.Range("A11").NumberFormat, "m/d/yyyy"
Expect "B9's format", ws.Range("B9").NumberFormat, "@"
Expect "A14", ws.Range("A14").Value, "default member"

xl.UserControl = True
xl.Visible = True
Set ws = Nothing
Set wb = Nothing
Set xl = Nothing
If failed Then WScript.Quit 1
WScript.Echo "read-back ok"
