import os
import socket
import time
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

    def test_a_connection_past_the_servers_bound_raises_the_refusal_with_the_bound(self):
        # The test server counts this machine's connections per address, as the server does
        # for a device on the network (32 by default): connections until one is refused.
        if os.environ.get("ZELTA_TEST_LOOPBACK_PER_ADDRESS") != "1":
            self.skipTest("the server counts this machine's connections in the total only "
                          "(serve-test-database --loopback-per-address counts them per address)")
        held = [self.conn]
        refused = None
        for _ in range(40):
            connection = Connection(HOST, port(), timeout=10)
            held.append(connection)
            self.addCleanup(connection.close)
            try:
                connection.call("TServerMethods1.EchoString", ["x"])
            except RemoteError as error:
                refused = error
                break
        self.assertIsNotNone(refused, "40 connections from one address were all served")
        self.assertEqual(refused.code, -32000)
        self.assertIn(f"Too many connections from {HOST}: at most 32", refused.message)
        self.assertEqual((refused.limit, refused.max), ("connections from one address", 32))
        # The server closed it: the connection says so, and its next call is a lost connection.
        self.assertIn("Too many connections", held[-1].broken)
        with self.assertRaises(ConnectionLost):
            held[-1].call("TServerMethods1.EchoString", ["x"])
        # Once a connection closes there is room again (the server notices within moments).
        for connection in held[1:]:
            connection.close()
        for _ in range(100):
            try:
                with Connection(HOST, port(), timeout=10) as again:
                    self.assertEqual(again.call("TServerMethods1.ReverseString", ["ab"]), "ba")
                break
            except RemoteError:
                time.sleep(0.05)
        else:
            self.fail("no room again within 5 s of closing the connections")


if __name__ == "__main__":
    unittest.main()
