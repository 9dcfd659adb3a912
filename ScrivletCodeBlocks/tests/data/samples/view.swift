import SwiftUI

struct ContentView: View {
    @State private var count = 0
    var body: some View {
        VStack(alignment: .leading) {
            Text("Count: \(count)")
            Button("Add") { count += 1 }
        }
    }
}
let numbers = [1, 2, 3].map { $0 * 2 }.filter { $0 > 2 }
