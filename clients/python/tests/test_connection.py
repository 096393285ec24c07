import socket
import unittest

from zelta_client import Connection, ConnectionLost, RemoteError

from .server import HOST, port


class ConnectionTest(unittest.TestCase):
    def setUp(self):
        self.conn = Connection(HOST, port())
        self.addCleanup(self.conn.close)

    def test_pipelined_replies_reach_their_requests_whatever_order_they_are_read_in(self):
        texts = [f"text {n} é" for n in range(40)]
        pending = []
        for text in texts:  # every request goes out before any reply is read
            pending.append((text, self.conn.send("TServerMethods1.EchoString", [text]),
                            self.conn.send("TServerMethods1.ReverseString", [text])))
        for text, echo, reverse in reversed(pending):
            self.assertEqual(reverse.result(), text[::-1])
            self.assertTrue(echo.result().startswith(text + " - Port: "))

    def test_an_error_reply_raises_and_the_session_goes_on(self):
        cases = [
            ("TServerMethods1.Nothing", [], -32601, "TServerMethods1.Nothing method not found"),
            ("TServerMethods1.Ativa_PDA", [4, "x", 70000], -32602, "xAcao"),
            ("TServerMethods1.AS_GetRecords", ["xyz", -1, 1, "", None, None], -32000,
             "Provider not exported: xyz"),
        ]
        for method, params, code, text in cases:
            with self.subTest(method=method):
                with self.assertRaises(RemoteError) as caught:
                    self.conn.call(method, params)
                self.assertEqual(caught.exception.code, code)
                self.assertIn(text, caught.exception.message)
                self.assertEqual(self.conn.call("TServerMethods1.ReverseString", ["ab"]), "ba")

    def test_a_notification_gets_no_reply_and_leaves_the_stream_in_step(self):
        self.conn.notify("TServerMethods1.EchoString", ["ignored"])
        self.assertEqual(self.conn.call("TServerMethods1.ReverseString", ["xyz"]), "zyx")

    def test_no_server_on_the_port_is_a_lost_connection_that_names_where(self):
        with socket.create_server((HOST, 0)) as placeholder:
            free = placeholder.getsockname()[1]
        with self.assertRaises(ConnectionLost) as caught:
            Connection(HOST, free, timeout=5)
        self.assertIn(f"{HOST}:{free}", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
