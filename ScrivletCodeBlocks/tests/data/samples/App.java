package org.example;

import java.util.*;

public final class App {
    private static final int LIMIT = 10;
    @Override public String toString() { return "App"; }
    public static void main(String[] args) {
        List<String> names = new ArrayList<>(List.of("a", "b"));
        names.forEach(n -> System.out.println(n + LIMIT));
    }
}
