' Creates the control by ProgID and drives it by name (late binding).
Set o = CreateObject("Larkdial.FormLarkdial")
WScript.Echo "created"
o.SetClientInfo "Acme Ltd", "Wang"
o.SetRingAlert True
o.SetRingAlert 0
o.SetShowTrayicon False
o.SetSkinName "WEB (internal)"
o.LoadSetup
o.ShowForm 2
WScript.Echo "Visible=" & CInt(o.Visible)
o.Caption = "Seat 1"
WScript.Echo "Caption=" & o.Caption
o.AutoScroll = True
WScript.Echo "AutoScroll=" & CInt(o.AutoScroll)
On Error Resume Next
o.SetRingAlert "maybe"
WScript.Echo "SetRingAlert failed=" & CInt(Err.Number <> 0)
Err.Clear
o.NoSuchMethod
WScript.Echo "unknown name failed=" & CInt(Err.Number <> 0)
WScript.Echo "done"
